#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/RuntimeFixture.h"

namespace runtime_test {
namespace {

using Texts_ = std::vector<std::wstring>;

const std::wstring kProbeFailed = L"Accessのインストール情報の取得に失敗";
const std::wstring kAlready = L"既にインストールされている。";

// A verified file whose signer is the given name.
class NamedSigner : public os::HeldFile {
 public:
  explicit NamedSigner(std::wstring name) : name_(std::move(name)) {}
  std::wstring Signer() const override { return name_; }

 private:
  std::wstring name_;
};

TEST(PublisherTest, OnlyTheExpectedPublisherPassesUnlessNoneIsExpected) {
  const struct {
    std::wstring publisher;
    std::wstring signer;
    bool passes;
  } cases[] = {
      {L"Microsoft Corporation", L"Microsoft Corporation", true},
      {L"Microsoft Corporation", L"Microsoft Corporation Ltd", false},
      {L"Microsoft Corporation", L"microsoft corporation", false},
      {L"Microsoft Corporation", L"", false},
      {L"", L"Any Trusted Publisher", true},
      {L"", L"", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignedBy(NamedSigner(c.signer), c.publisher), c.passes)
        << c.publisher << " / " << c.signer;
}

// Every downloaded program of a run goes into one folder made for the run in
// the temp folder, and that folder goes with the run.
TEST_F(RuntimeTest, DownloadsOfARunShareOneFolderThatGoesWithTheRun) {
  ServeAll();
  installingFiles = {kX86};  // the second attempt works
  {
    CRuntime runtime(http, *worker);
    runtime.InstallFromServer();
    EXPECT_EQ(Row(), L"完了");
    for (const os::ShellStart& run : installerRuns)
      EXPECT_EQ(run.file.substr(0, kRunFolder.size() + 1), kRunFolder + L"\\");
    EXPECT_EQ(probeCommands.size(), 3u);
    for (const std::wstring& command : probeCommands) EXPECT_EQ(command, kProbe + L" ");
    EXPECT_EQ(Count(L"CreateRunFolder C:\\Temp\\"), 1u);
    EXPECT_TRUE(system.DirectoryExists(kRunFolder));
  }
  EXPECT_EQ(installerRuns.size(), 2u);
  EXPECT_FALSE(system.DirectoryExists(kRunFolder));
  EXPECT_TRUE(system.runFolders.empty());
  for (const auto& [path, content] : system.files)
    EXPECT_NE(path.rfind(kRunFolder, 0), 0u) << path << " stayed";
}

TEST_F(RuntimeTest, MediaModeMakesNoRunFolder) {
  MediaHoldsAll();
  CRuntime runtime(http, *worker);
  runtime.InstallFromMedia();
  EXPECT_EQ(Count(L"CreateRunFolder"), 0u);
}

// Without a folder that only administrators can write, a program is never
// downloaded: an installer counts as a failed download, the probe as one
// that cannot start (with the system's reason).
TEST_F(RuntimeTest, WithoutARunFolderNothingIsDownloaded) {
  ServeAll();
  system.allow = [](const std::wstring& op, const std::wstring&) {
    return op != L"CreateRunFolder";
  };
  system.AddFile(kResultFile, "false\r\n");
  CRuntime runtime(http, *worker);
  runtime.InstallFromServer();
  EXPECT_EQ(Texts(), (Texts_{L"ダウンロード準備中", L"システム エラー 5。\r\n",
                             L"ダウンロード中...", kX64 + L" ダウンロード失敗"}));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(installerRuns.empty());
  EXPECT_TRUE(probeCommands.empty());
}

// Besides a trusted chain, a downloaded installer must carry the expected
// publisher's signature; any other trusted publisher is refused like an
// unsigned file.
TEST_F(RuntimeTest, InstallerOfAnotherTrustedPublisherIsRefusedLikeAnUnsignedOne) {
  ServeAll();
  system.signers[kRunFolder + L"\\" + kX64] = L"Contoso Ltd";
  installingFiles = {kX64, kX86};
  CRuntime runtime(http, *worker);
  runtime.InstallFromServer();
  EXPECT_EQ(Row(), kX64 + L" ダウンロード失敗");
  EXPECT_TRUE(installerRuns.empty());
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX64));
}

TEST_F(RuntimeTest, ProbeSignerIsPinnedOnlyWhenTheBuildNamesOne) {
  ServeAll();
  accessInstalled = true;
  system.signers[kProbe] = L"Some Trusted Publisher";
  CRuntime runtime(http, *worker);
  const bool pinned = std::wstring(kProbePublisher) != L"" &&
                      std::wstring(kProbePublisher) != L"Some Trusted Publisher";
  EXPECT_EQ(runtime.IsAccessReportedByProbe(), !pinned);
  EXPECT_EQ(probeCommands.size(), pinned ? 0u : 1u);
}

// Only this run's answer counts: a verified probe that writes nothing is not
// credited with the file of an earlier run, and the runtime is installed.
TEST_F(RuntimeTest, StaleResultIsDeletedRightBeforeAVerifiedProbeStarts) {
  ServeAll();
  system.AddFile(kResultFile, "true\r\n");
  probeWritesResult = false;
  installingFiles = {kX64};
  bool staleWhileRunning = true;
  whileProbeRuns = [&] {
    staleWhileRunning = system.FileExists(kResultFile);
    // The stand-in "installs" by writing the answer after the installer ran.
    if (!installerRuns.empty()) system.AddFile(kResultFile, "true\r\n");
  };
  CRuntime runtime(http, *worker);
  runtime.InstallFromServer();
  EXPECT_FALSE(staleWhileRunning);
  EXPECT_EQ(Texts(),
            (Texts_{L"ダウンロード準備中", kProbeFailed, L"ダウンロード中...", kAlready, L"完了"}));
  ASSERT_EQ(installerRuns.size(), 1u);
  EXPECT_EQ(installerRuns[0].file, kRunFolder + L"\\" + kX64);
}

TEST_F(RuntimeTest, StaleResultThatCannotBeDeletedIsNoAnswer) {
  ServeAll();
  system.AddFile(kResultFile, "true\r\n");
  system.allow = [](const std::wstring& op, const std::wstring& path) {
    return op != L"RemoveFile" || path != kResultFile;
  };
  CRuntime runtime(http, *worker);
  EXPECT_FALSE(runtime.IsAccessReportedByProbe());
  EXPECT_EQ(Row(), kProbeFailed);
  EXPECT_EQ(probeCommands.size(), 1u) << "the probe still runs";
}

// When no probe could be started, an earlier answer still stands.
TEST_F(RuntimeTest, EarlierResultStandsWhenTheProbeDoesNotVerify) {
  ServeAll();
  MarkUnsigned(kProbe);
  system.AddFile(kResultFile, "true\r\n");
  CRuntime runtime(http, *worker);
  EXPECT_TRUE(runtime.IsAccessReportedByProbe());
  EXPECT_TRUE(probeCommands.empty());
  EXPECT_EQ(system.Content(kResultFile), "true\r\n");
}

}  // namespace
}  // namespace runtime_test
