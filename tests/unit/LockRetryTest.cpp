#include <gtest/gtest.h>

#include "installer/download/FileFetch.h"
#include "installer/folders/LockRetry.h"
#include "installer/folders/SafeReplace.h"
#include "tests/unit/InstallerFixture.h"
#include "tests/unit/RuntimeFixture.h"

namespace {

using namespace testing_support;
using namespace runtime_test;

const std::wstring kUrl = L"https://download.example.jp/morivane/_Database/MORIVANE_Database.accdb";
const std::wstring kDest = paths::kDatabase;

class LockRetryTest : public WorkerFixture {
 protected:
  LockRetryTest() { InstallFolders(); }
  size_t Count(const std::wstring& entry) const {
    return static_cast<size_t>(std::count(system.log.begin(), system.log.end(), entry));
  }
  uint32_t Slept() const {
    uint32_t slept = 0;
    for (const std::wstring& line : system.log)
      if (line.rfind(L"Sleep ", 0) == 0) slept += std::stoul(line.substr(6));
    return slept;
  }
};

TEST_F(LockRetryTest, OnlyASharingOrLockViolationOrAccessDeniedIsTriedAgainAndOnlyForAWhile) {
  struct Case {
    uint32_t code;
    size_t tries;
  };
  const Case cases[] = {{5, 8}, {32, 8}, {33, 8}, {2, 1}, {112, 1}, {1224, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    system.log.clear();
    size_t tries = 0;
    try {
      lock_retry::RetryWhileLocked([&] {
        ++tries;
        throw os::Error(L"held", c.code);
      });
      ADD_FAILURE() << "the last failure is thrown";
    } catch (const os::Error& failure) {
      EXPECT_EQ(failure.Code(), c.code);
    }
    EXPECT_EQ(tries, c.tries);
    // A few seconds in all.
    EXPECT_EQ(Slept(), c.tries > 1 ? 3550u : 0u);
  }
}

TEST_F(LockRetryTest, ARenameOverAFileHeldForAMomentCompletesTheReplacement) {
  system.AddFile(kDest, "old database");
  http.Serve(kUrl, "new database");
  int refused = 0;
  system.allow = [&](const std::wstring& op, const std::wstring&) {
    return op != L"Rename" || ++refused > 3;
  };

  EXPECT_EQ(FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination), std::nullopt);

  EXPECT_EQ(system.Content(kDest), "new database");
  EXPECT_EQ(Slept(), 50u + 100u + 200u);
}

TEST_F(LockRetryTest, ATemporaryHeldForAMomentIsRemovedAllTheSame) {
  const std::wstring temporary = TemporaryFor(kDest);
  system.AddFile(temporary, "left by a killed run");
  int refused = 0;
  system.allow = [&](const std::wstring& op, const std::wstring&) {
    return op != L"Remove" || ++refused > 2;
  };

  RemoveTemporary(*system.OpenFolder(paths::kInstallRoot), NameOf(temporary));

  EXPECT_FALSE(system.FileExists(temporary));
  EXPECT_EQ(Count(L"Remove " + temporary), 3u);
  // A name that is not there is not waited for.
  system.log.clear();
  RemoveTemporary(*system.OpenFolder(paths::kInstallRoot), NameOf(temporary));
  EXPECT_EQ(Slept(), 0u);
}

TEST_F(LockRetryTest, ADatabaseReadForAMomentByAScannerIsBackedUpAllTheSame) {
  system.AddFile(kDest, "old database");
  int refused = 0;
  system.allow = [&](const std::wstring& op, const std::wstring& path) {
    return op != L"OpenRead" || path != kDest || ++refused > 2;
  };
  ASSERT_TRUE(worker->EnsureInstallFolders());

  EXPECT_TRUE(worker->BackupDatabase(kDest));

  EXPECT_EQ(refused, 3);
  EXPECT_EQ(Slept(), 50u + 100u);
}

TEST_F(LockRetryTest, ADatabaseThatStaysHeldIsNotBackedUp) {
  system.AddFile(kDest, "old database");
  system.lockedFiles.insert(kDest);
  ASSERT_TRUE(worker->EnsureInstallFolders());

  EXPECT_FALSE(worker->BackupDatabase(kDest));

  EXPECT_EQ(Count(L"OpenRead " + kDest), 8u);
}

// The probe and the installers alike: a sharing, lock or access failure is
// tried again, any other failure is final.
TEST_F(RuntimeTest, AProgramStartIsTriedAgainOnlyWhileTheFileIsHeld) {
  struct Case {
    uint32_t code;  // of the failed starts before one that passes
    int tries;
    bool started;
  };
  const Case cases[] = {{32, 3, true}, {5, 3, true}, {33, 3, true}, {2, 1, false}};
  const std::wstring installer = kRunFolder + L"\\" + kX64;
  for (const bool probe : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((probe ? "probe " : "installer ") + std::to_string(c.code));
      system.AddFile(installer, "MZ");
      int tries = 0;
      system.onCreateProcess = [&](const os::ProcessStart&, uint32_t& error) {
        ++tries;
        if (c.code == 2 || tries <= 2) {
          error = c.code;
          return std::unique_ptr<os::Process>();
        }
        return std::unique_ptr<os::Process>(std::make_unique<FakeProcess>(system.log, 0));
      };
      CRuntime runtime(http, worker->Job());

      if (probe)
        EXPECT_EQ(runtime.StartProcessAndWait(kProbe, L"", false), c.started);
      else
        EXPECT_EQ(runtime.RunInstaller(installer), c.started);

      EXPECT_EQ(tries, c.tries);
    }
  }
}

}  // namespace
