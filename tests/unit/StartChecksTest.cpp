// The checks before an installation: administrator, session 0, one installer
// at a time, in that order; a refusal writes nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "installer/start/InstallerMain.h"
#include "installer/start/StartChecks.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/fakes/FakeSystem.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

const std::wstring kAdminText =
    L"MORIVaneのインストールには管理者権限が必要です。\n管理者権限で実行してください。";
const std::wstring kRunningText = L"MORIVaneのインストールは既に実行中です。";
const std::wstring kRunningCaption = L"MORIVaneのインストール";

enum class Box { None, Admin, Running };

struct Case {
  bool administrator;
  bool sessionZero;
  bool busy;  // another installer holds the guard
  bool quiet;
  std::optional<int> exitCode;  // nothing: the run goes on
  Box box;
};

std::string Name(const Case& c) {
  return std::string(c.administrator ? "admin" : "user") + (c.sessionZero ? ", session 0" : "") +
         (c.busy ? ", guard busy" : "") + (c.quiet ? ", quiet" : "");
}

class StartChecksTest : public ::testing::Test {
 protected:
  StartChecksTest() {
    auto owned = std::make_unique<ui::HeadlessPlatform>();
    platform = owned.get();
    platform->OnMessageBox = [](const ui::HeadlessPlatform::ShownBox&) { return ui::mb::IdOk; };
    app = std::make_unique<ui::TApplication>(std::move(owned));
  }

  FakeSystem system;
  ScopedSystem scoped{system};
  FakeLogSink log;
  ScopedLogSink scopedLog{log};
  ui::HeadlessPlatform* platform = nullptr;
  std::unique_ptr<ui::TApplication> app;
};

TEST_F(StartChecksTest, EachRefusalInItsOrderWithItsBoxAndNothingWritten) {
  const Case cases[] = {
      // administrator, session 0, guard busy, quiet -> exit code, box
      {true, false, false, false, std::nullopt, Box::None},
      {true, false, false, true, std::nullopt, Box::None},
      {true, false, true, false, 1618, Box::Running},
      {true, false, true, true, 1618, Box::None},
      {true, true, false, false, 1639, Box::None},
      {true, true, false, true, std::nullopt, Box::None},
      {true, true, true, false, 1639, Box::None},
      {true, true, true, true, 1618, Box::None},
      {false, false, false, false, 5, Box::Admin},
      {false, false, false, true, 5, Box::None},
      {false, false, true, false, 5, Box::Admin},
      {false, false, true, true, 5, Box::None},
      // No user sees a box in session 0: none is shown there.
      {false, true, false, false, 5, Box::None},
      {false, true, false, true, 5, Box::None},
      {false, true, true, false, 5, Box::None},
      {false, true, true, true, 5, Box::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c));
    system.administrator = c.administrator;
    system.sessionZero = c.sessionZero;
    system.guardHeldByAnother = c.busy;
    const auto files = system.files;
    const auto directories = system.directories;
    platform->Boxes.clear();
    {
      const StartCheck start = CheckStart(*app, c.quiet);
      EXPECT_EQ(start.refusal, c.exitCode);
      // The guard stays held as long as the caller keeps it.
      EXPECT_EQ(system.guardsHeld, c.exitCode ? 0 : 1);
      if (!c.exitCode) {
        ASSERT_TRUE(start.guard);
        EXPECT_EQ(start.guardLogLine,
                  L"single-instance guard: private namespace MORIVane\\Installer");
      }
    }
    EXPECT_EQ(system.guardsHeld, 0);

    switch (c.box) {
      case Box::None:
        EXPECT_TRUE(platform->Boxes.empty());
        break;
      case Box::Admin:
        ASSERT_EQ(platform->Boxes.size(), 1u);
        EXPECT_EQ(platform->Boxes[0].caption, L"エラー");
        EXPECT_EQ(platform->Boxes[0].text, kAdminText);
        EXPECT_EQ(platform->Boxes[0].flags, ui::mb::Ok | ui::mb::IconStop);
        break;
      case Box::Running:
        ASSERT_EQ(platform->Boxes.size(), 1u);
        EXPECT_EQ(platform->Boxes[0].caption, kRunningCaption);
        EXPECT_EQ(platform->Boxes[0].text, kRunningText);
        EXPECT_EQ(platform->Boxes[0].flags, ui::mb::Ok | ui::mb::IconExclamation);
        break;
    }
    // The checks write nothing, not even a log line: the caller logs the
    // guard once its log has begun.
    EXPECT_EQ(log.appends, 0);
    EXPECT_EQ(system.log, std::vector<std::wstring>{});
    EXPECT_EQ(system.files, files);
    EXPECT_EQ(system.directories, directories);
  }
}

// A second installer on a machine where this one holds the guard is refused.
TEST_F(StartChecksTest, ASecondInstallerWhileTheFirstHoldsTheGuardIsRefused) {
  const StartCheck first = CheckStart(*app, true);
  ASSERT_FALSE(first.refusal);
  const StartCheck second = CheckStart(*app, true);
  EXPECT_EQ(second.refusal, 1618);
  EXPECT_EQ(system.guardsHeld, 1);
}

// What the log says of each kind of guard, as the system describes it.
TEST_F(StartChecksTest, TheGuardsKindGoesIntoTheLogLine) {
  const std::wstring kinds[] = {
      L"private namespace MORIVane\\Installer bound to the Administrators group",
      L"Global mutex Global\\MORIVane.Installer, because the private namespace failed: "
      L"CreateBoundaryDescriptorW failed without an error code",
      L"none, because Global\\MORIVane.Installer was made first by S-1-5-21-1-2-3-1001 (the "
      L"private namespace failed: CreateBoundaryDescriptorW failed without an error code)",
  };
  for (const std::wstring& kind : kinds) {
    system.guardKind = kind;
    const StartCheck start = CheckStart(*app, true);
    EXPECT_FALSE(start.refusal);
    EXPECT_EQ(start.guardLogLine, L"single-instance guard: " + kind);
  }
}

// The program: the command line is checked first, then these checks, before
// anything is written; each refusal is the program's exit code.
TEST_F(StartChecksTest, TheProgramEndsWithTheRefusalBeforeItsLogBegins) {
  const std::vector<std::wstring> quiet = {L"/quiet", L"/code:A001", L"/accept-license"};
  struct ProgramCase {
    const char* what;
    std::vector<std::wstring> arguments;
    bool administrator;
    bool busy;
    int exitCode;
    size_t boxes;
    bool sessionZero = false;
  };
  const ProgramCase cases[] = {
      {"a bad command line comes first", {L"/bogus"}, false, true, 1639, 1},
      {"a bad command line in session 0: no box", {L"/bogus"}, true, false, 1639, 0, true},
      {"not an administrator, the wizard", {}, false, false, 5, 1},
      {"another installer, quiet", quiet, true, true, 1618, 0},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.what);
    system.administrator = c.administrator;
    system.guardHeldByAnother = c.busy;
    system.sessionZero = c.sessionZero;
    platform->Boxes.clear();
    EXPECT_EQ(InstallerMain(*app, c.arguments), c.exitCode);
    EXPECT_EQ(platform->Boxes.size(), c.boxes);
    EXPECT_EQ(log.appends, 0);
    EXPECT_EQ(system.log, std::vector<std::wstring>{});
    EXPECT_EQ(system.guardsHeld, 0);
  }
}

}  // namespace
