#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "os/SignatureTrust.h"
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

TEST(PublisherTest, OnlyTheExpectedPublisherPassesUnlessAnyTrustedOneIsAllowed) {
  const struct {
    std::wstring publisher;
    std::wstring signer;
    bool passes;
  } cases[] = {
      {L"Microsoft Corporation", L"Microsoft Corporation", true},
      {L"Microsoft Corporation", L"Microsoft Corporation Ltd", false},
      {L"Microsoft Corporation", L"microsoft corporation", false},
      {L"Microsoft Corporation", L"", false},
      {L"ANY-TRUSTED-PUBLISHER", L"Any Trusted Publisher", true},
      {L"ANY-TRUSTED-PUBLISHER", L"", true},
      {L"ANY-TRUSTED-PUBLISHER", L"ANY-TRUSTED-PUBLISHER", true},
      {L"any-trusted-publisher", L"Contoso Ltd", false},
      // Never named at all: nobody is expected.
      {L"", L"Any Trusted Publisher", false},
      {L"", L"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignedBy(NamedSigner(c.signer), c.publisher), c.passes)
        << c.publisher << " / " << c.signer;
}

TEST(TrustTest, ARevokedCertificateRefusesAndAnUncheckedOneOnlyPassesAClearChain) {
  using namespace os::trust;
  using os::TrustVerdict;
  constexpr uint32_t kUntrustedRoot = 0x20;              // CERT_TRUST_IS_UNTRUSTED_ROOT
  constexpr uint32_t kNotTimeValid = 0x01;               // CERT_TRUST_IS_NOT_TIME_VALID
  constexpr uint32_t kPartialChain = 0x10000;            // CERT_TRUST_IS_PARTIAL_CHAIN
  constexpr uint32_t kUntrustedRootStatus = 0x800B0109;  // CERT_E_UNTRUSTEDROOT
  constexpr uint32_t kNoSignature = 0x800B0100;          // TRUST_E_NOSIGNATURE
  const struct {
    const char* name;
    os::TrustFindings findings;
    TrustVerdict verdict;
  } cases[] = {
      {"good", {0, 0}, TrustVerdict::Trusted},
      {"revoked (status)", {kCertERevoked, 0}, TrustVerdict::Revoked},
      {"revoked (crypt status)", {kCryptERevoked, 0}, TrustVerdict::Revoked},
      {"revoked (chain)", {0, kIsRevoked}, TrustVerdict::Revoked},
      {"revoked, another unknown",
       {0, kIsRevoked | kRevocationStatusUnknown},
       TrustVerdict::Revoked},
      {"revocation failure", {kCertERevocationFailure, 0}, TrustVerdict::TrustedRevocationUnknown},
      {"revocation offline",
       {kCryptERevocationOffline, kIsOfflineRevocation},
       TrustVerdict::TrustedRevocationUnknown},
      {"no revocation check",
       {kCryptENoRevocationCheck, kRevocationStatusUnknown},
       TrustVerdict::TrustedRevocationUnknown},
      {"unknown bits only",
       {0, kRevocationStatusUnknown | kIsOfflineRevocation},
       TrustVerdict::TrustedRevocationUnknown},
      {"unknown and an untrusted root",
       {0, kRevocationStatusUnknown | kUntrustedRoot},
       TrustVerdict::Untrusted},
      {"unknown and expired", {kCertERevocationFailure, kNotTimeValid}, TrustVerdict::Untrusted},
      {"another chain fault", {0, kPartialChain}, TrustVerdict::Untrusted},
      {"another status", {kUntrustedRootStatus, 0}, TrustVerdict::Untrusted},
      {"no signature", {kNoSignature, 0}, TrustVerdict::Untrusted},
  };
  for (const auto& c : cases) EXPECT_EQ(os::JudgeTrust(c.findings), c.verdict) << c.name;
}

// Every program of a run goes into one folder made for the run in the
// installer's own folder in ProgramData (never the user's temp folder), held
// with that folder for the run, and started by the path read from its handle.
TEST_F(RuntimeTest, ProgramsOfARunShareOneFolderInProgramDataThatGoesWithTheRun) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    ServeAll();
    MediaHoldsAll();
    installingFiles = {kX86};  // the second attempt works
    accessInstalled = false;
    installerRuns.clear();
    probeCommands.clear();
    system.log.clear();
    {
      CRuntime runtime(http, worker->Job());
      media ? runtime.InstallFromMedia() : runtime.InstallFromServer();
      EXPECT_EQ(Row(), L"完了");
      for (const os::ProcessStart& run : installerRuns)
        EXPECT_EQ(run.application.substr(0, kRunFolder.size() + 1), kRunFolder + L"\\");
      EXPECT_EQ(probeCommands.size(), 3u);
      for (const std::wstring& command : probeCommands) EXPECT_EQ(command, kProbe + L" ");
      EXPECT_EQ(std::count(system.log.begin(), system.log.end(), L"CreateRunFolder " + kDataFolder),
                1);
      EXPECT_EQ(std::count(system.log.begin(), system.log.end(), L"CreateRunFolder " + kRunFolder),
                1)
          << "the programs' temp folder";
      EXPECT_EQ(Count(L"CreateRunFolder"), 2u);
      EXPECT_EQ(system.security[kDataFolder], os::FolderSecurity::AdministratorsOnly);
      EXPECT_EQ(system.security[kRunFolder], os::FolderSecurity::AdministratorsOnly);
      EXPECT_EQ(system.security[kProgramTemp], os::FolderSecurity::AdministratorsOnly);
      EXPECT_TRUE(system.heldFolders.count(kDataFolder)) << "the data folder is held";
      EXPECT_TRUE(system.heldFolders.count(kRunFolder)) << "the run folder is held";
      EXPECT_TRUE(system.heldFolders.count(kProgramTemp)) << "the temp folder is held";
      EXPECT_TRUE(system.DirectoryExists(kRunFolder));
    }
    EXPECT_EQ(installerRuns.size(), 2u);
    EXPECT_EQ(system.starts.size(), 5u);
    for (const FakeSystem::Start& start : system.starts) {
      EXPECT_EQ(start.program.rfind(kRunFolder + L"\\", 0), 0u) << start.program;
      EXPECT_TRUE(start.held) << start.program;
    }
    system.starts.clear();
    EXPECT_FALSE(system.DirectoryExists(kRunFolder));
    EXPECT_TRUE(system.runFolders.empty());
    EXPECT_TRUE(system.heldFolders.empty());
    for (const auto& [path, content] : system.files)
      EXPECT_NE(path.rfind(kRunFolder, 0), 0u) << path << " stayed";
  }
}

// Without a folder that only administrators can write, no program is ever
// run: an installer counts as a failed download, the probe as one that
// cannot start (with the system's reason).
TEST_F(RuntimeTest, WithoutARunFolderNothingIsDownloaded) {
  const struct {
    const char* name;
    std::function<void(FakeSystem&)> spoil;
    std::wstring reason;
  } cases[] = {
      {"run folder refused",
       [](FakeSystem& s) {
         s.allow = [](const std::wstring& op, const std::wstring&) {
           return op != L"CreateRunFolder";
         };
       },
       L"システム エラー 5。\r\n"},
      {"no ProgramData", [](FakeSystem& s) { s.programData.reset(); }, L"システム エラー 3。\r\n"},
  };
  ServeAll();
  system.AddFile(kResultFile, "false\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem& s = system;
    s.allow = [](const std::wstring&, const std::wstring&) { return true; };
    s.programData = L"C:\\ProgramData";
    s.links.clear();
    c.spoil(s);
    row->history.resize(1);
    CRuntime runtime(http, worker->Job());
    runtime.InstallFromServer();
    EXPECT_EQ(Texts(), (Texts_{L"ダウンロード準備中", c.reason, L"ダウンロード中...",
                               kX64 + L" ダウンロード失敗"}));
    EXPECT_TRUE(http.requests.empty());
    EXPECT_TRUE(installerRuns.empty());
    EXPECT_TRUE(probeCommands.empty());
    EXPECT_EQ(Count(L"CreateRunFolder C:\\Temp"), 0u);
  }
}

// A link that a user planted at the installer's folder in ProgramData is
// removed as a link, or passed over where the system cannot remove it without
// touching what it leads to: the programs run all the same, never from there.
TEST_F(RuntimeTest, ALinkAtTheDataFolderDoesNotStopTheRuntimeStage) {
  for (const bool removable : {true, false}) {
    SCOPED_TRACE(removable ? "removed" : "passed over");
    FreshWorker();
    ServeAll();
    accessInstalled = false;
    system.registryKeys.erase(kAccess16Key);
    system.links = {{kDataFolder, L"S-1-5-21-1-2-3-1001"}};
    system.directories.erase(kDataFolder);
    system.allow = [removable](const std::wstring& op, const std::wstring& path) {
      return removable || !(op == L"Remove" && path == kDataFolder);
    };
    installingFiles = {kX64};
    probeCommands.clear();
    const std::wstring runFolder =
        (removable ? kDataFolder : kDataFolder + L".1") + L"\\MoriVane-run";
    CRuntime runtime(http, worker->Job());
    runtime.InstallFromServer();
    EXPECT_EQ(Row(), L"完了");
    ASSERT_FALSE(probeCommands.empty());
    EXPECT_EQ(probeCommands.front(), runFolder + L"\\AccessProbe.exe ");
    EXPECT_EQ(system.links.count(kDataFolder), removable ? 0u : 1u);
  }
}

// Besides a trusted chain, an installer must carry the expected publisher's
// signature, downloaded or copied from the media; any other trusted publisher
// is refused like an unsigned file, and a media flow goes on to the other one.
TEST_F(RuntimeTest, InstallerOfAnotherTrustedPublisherIsRefusedLikeAnUnsignedOne) {
  const struct {
    const char* name;
    bool media;
    Texts_ texts;
    Texts_ run;
  } cases[] = {
      {"downloaded",
       false,
       {L"ダウンロード準備中", L"ダウンロード中...", kX64 + L" ダウンロード失敗"},
       {}},
      {"from the media",
       true,
       {L"準備中", L"インストール中", kX64 + L" の署名を確認できないため、実行しませんでした。",
        L"失敗の為、リトライ　インストール中...", kAlready, L"完了"},
       {kRunFolder + L"\\" + kX86}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServeAll();
    MediaHoldsAll();
    system.signers[kRunFolder + L"\\" + kX64] = L"Contoso Ltd";
    installingFiles = {kX64, kX86};
    accessInstalled = false;
    row->history.resize(1);
    installerRuns.clear();
    CRuntime runtime(http, worker->Job());
    if (c.media)
      runtime.InstallFromMedia();
    else
      runtime.InstallFromServer();
    EXPECT_EQ(Texts(), c.texts);
    std::vector<std::wstring> run;
    for (const os::ProcessStart& start : installerRuns) run.push_back(start.application);
    EXPECT_EQ(run, c.run);
    EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX64));
  }
}

TEST_F(RuntimeTest, ProbeSignerIsPinnedOnlyWhenTheBuildNamesOne) {
  ServeAll();
  accessInstalled = true;
  system.signers[kProbe] = L"Some Trusted Publisher";
  CRuntime runtime(http, worker->Job());
  const bool pinned = std::wstring(kProbePublisher) != kAnyTrustedPublisher &&
                      std::wstring(kProbePublisher) != L"Some Trusted Publisher";
  EXPECT_EQ(runtime.IsAccessReportedByProbe(), !pinned);
  EXPECT_EQ(probeCommands.size(), pinned ? 0u : 1u);
}

// Only this run's answer counts: a verified probe that writes nothing is not
// credited with the file of an earlier run in the user's temp folder, which
// stays as it was, and the runtime is installed.
TEST_F(RuntimeTest, StaleResultIsNeverCreditedNorDeleted) {
  ServeAll();
  system.AddFile(kResultFile, "true\r\n");
  system.lastWrites[kResultFile] = system.fileTimeNow - 3600ull * 10'000'000;
  probeWritesResult = false;
  installingFiles = {kX64};
  bool staleWhileRunning = false;
  whileProbeRuns = [&] {
    staleWhileRunning = system.FileExists(kResultFile);
    // The stand-in "installs" by writing the answer after the installer ran.
    if (!installerRuns.empty()) WriteNow(kAnswerFile, "true\r\n");
  };
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  EXPECT_TRUE(staleWhileRunning) << "never deleted";
  EXPECT_EQ(Texts(),
            (Texts_{L"ダウンロード準備中", kProbeFailed, L"ダウンロード中...", kAlready, L"完了"}));
  ASSERT_EQ(installerRuns.size(), 1u);
  EXPECT_EQ(installerRuns[0].application, kRunFolder + L"\\" + kX64);
}

// The answer's last write (which, unlike its creation time, no name tunnelling
// carries over from an older file) must be no earlier than 2 s before the
// time taken right before the verified probe started, however long it runs.
TEST_F(RuntimeTest, AnswerCountsOnlyWhenWrittenSinceTheProbeStartedLessTwoSeconds) {
  constexpr int64_t kSecond = 10'000'000;
  const struct {
    const char* name;
    int64_t offset;  // of the answer's last write from the probe's start
    bool counts;
    int64_t runsOn;  // how long the probe runs after writing it
  } cases[] = {
      {"written by the probe", 0, true, 0},
      {"written a while after the start", 5 * kSecond, true, 0},
      {"written at the start of a probe that runs 10 s", 0, true, 10 * kSecond},
      {"exactly 2 s before", -2 * kSecond, true, 0},
      {"just over 2 s before", -2 * kSecond - 1, false, 0},
      {"an hour before", -3600 * kSecond, false, 0},
      // When the stage began, before the probe was downloaded and checked.
      {"before the download", -60 * kSecond, false, 0},
  };
  ServeAll();
  probeWritesResult = false;
  // The download and check take a minute.
  system.onVerify = [this](const std::wstring&) {
    system.fileTimeNow += 60 * kSecond;
    return true;
  };
  const int64_t* offset = nullptr;
  const int64_t* runsOn = nullptr;
  whileProbeRuns = [&] {
    WriteNow(kAnswerFile, "true\r\n");
    system.lastWrites[kAnswerFile] =
        static_cast<uint64_t>(static_cast<int64_t>(system.fileTimeNow) + *offset);
    system.fileTimeNow += static_cast<uint64_t>(*runsOn);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offset = &c.offset;
    runsOn = &c.runsOn;
    row->history.resize(1);
    CRuntime runtime(http, worker->Job());
    EXPECT_EQ(runtime.IsAccessReportedByProbe(), c.counts);
    EXPECT_EQ(Row(), c.counts ? kAlready : kProbeFailed);
    EXPECT_TRUE(system.FileExists(kAnswerFile));
  }
}

// The user may point the answer's names anywhere: a link at the temp
// folder's "MoriVane" or at the file, or a file with a second name, is no
// answer; nothing there is written or deleted. The same holds for the
// answer of a probe that ran, in the run's temp folder.
TEST_F(RuntimeTest, AnswerThroughALinkOrASecondNameIsNoAnswer) {
  const struct {
    const char* name;
    std::function<void(FakeSystem&, const std::wstring& folder, const std::wstring& file)> redirect;
  } cases[] = {
      {"link at MoriVane", [](FakeSystem& s, const std::wstring& folder,
                              const std::wstring&) { s.links[folder] = L"S-1-5-21-1-2-3-1001"; }},
      {"link at the file", [](FakeSystem& s, const std::wstring&,
                              const std::wstring& file) { s.fileLinks.insert(file); }},
      {"second name", [](FakeSystem& s, const std::wstring&,
                         const std::wstring& file) { s.secondNames.insert(file); }},
  };
  for (const bool probeRuns : {true, false}) {
    const std::wstring file = probeRuns ? kAnswerFile : kResultFile;
    const std::wstring answers = file.substr(0, file.rfind(L'\\'));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (probeRuns ? ", probe ran" : ", no probe"));
      http.responses.clear();
      if (probeRuns) ServeAll();
      system.links.clear();
      system.fileLinks.clear();
      system.secondNames.clear();
      probeWritesResult = false;
      // A fresh "true" where the names lead.
      const auto plant = [&] {
        WriteNow(file, "true\r\n");
        c.redirect(system, answers, file);
      };
      whileProbeRuns = nullptr;
      if (probeRuns)
        whileProbeRuns = plant;
      else
        plant();
      system.log.clear();
      row->history.resize(1);
      probeCommands.clear();
      CRuntime runtime(http, worker->Job());
      EXPECT_FALSE(runtime.IsAccessReportedByProbe());
      EXPECT_EQ(Row(), kProbeFailed);
      EXPECT_EQ(probeCommands.size(), probeRuns ? 1u : 0u);
      EXPECT_EQ(system.Content(file), "true\r\n");
      for (const std::wstring& entry : system.log)
        if (entry.find(answers) != std::wstring::npos) {
          EXPECT_TRUE(entry.rfind(L"OpenFolder ", 0) == 0 || entry.rfind(L"OpenRead ", 0) == 0)
              << entry;
        }
    }
  }
}

// The bitness file that the programs of this run left in their temp folder
// decides; only without one there does the user's temp folder's count. One
// there that cannot be read counts as missing.
TEST_F(RuntimeTest, BitnessIsReadWhereTheProbeLeftIt) {
  const struct {
    const char* name;
    std::optional<std::string> run;   // what the probe leaves in its temp folder
    std::optional<std::string> user;  // what the user's temp folder holds
    bool secondName;                  // the probe's file has a second name
    std::wstring first;
  } cases[] = {
      {"run's only", "32\r\n", std::nullopt, false, kX86},
      {"user's only", std::nullopt, "32\r\n", false, kX86},
      {"run's over user's", "64\r\n", "32\r\n", false, kX64},
      {"run's over user's, 32", "32\r\n", "64\r\n", false, kX86},
      {"run's unreadable", "32\r\n", "32\r\n", true, kX64},
  };
  ServeAll();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.files.erase(kBitnessFile);
    if (c.user) system.AddFile(kBitnessFile, *c.user);
    system.secondNames.clear();
    whileProbeRuns = [&] {
      if (c.run) WriteNow(kRunBitnessFile, *c.run);
      if (c.secondName) system.secondNames.insert(kRunBitnessFile);
    };
    installerRuns.clear();
    CRuntime runtime(http, worker->Job());
    runtime.InstallFromServer();
    ASSERT_FALSE(installerRuns.empty());
    EXPECT_EQ(installerRuns[0].application, kRunFolder + L"\\" + c.first);
    EXPECT_EQ(system.Content(kBitnessFile), c.user.value_or(""));
  }
}

TEST_F(RuntimeTest, BitnessThroughALinkOrASecondNameCountsAsMissing) {
  const std::wstring answers = L"C:\\Temp\\MoriVane";
  const struct {
    const char* name;
    std::function<void(FakeSystem&)> redirect;
    std::wstring first;
  } cases[] = {
      {"plain", [](FakeSystem&) {}, kX86},
      {"link at MoriVane", [&](FakeSystem& s) { s.links[answers] = L"S-1-5-21-1-2-3-1001"; }, kX64},
      {"link at the file", [](FakeSystem& s) { s.fileLinks.insert(kBitnessFile); }, kX64},
      {"second name", [](FakeSystem& s) { s.secondNames.insert(kBitnessFile); }, kX64},
  };
  ServeAll();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.links.clear();
    system.fileLinks.clear();
    system.secondNames.clear();
    system.AddFile(kBitnessFile, "32\r\n");
    c.redirect(system);
    installerRuns.clear();
    CRuntime runtime(http, worker->Job());
    runtime.InstallFromServer();
    ASSERT_FALSE(installerRuns.empty());
    EXPECT_EQ(installerRuns[0].application, kRunFolder + L"\\" + c.first);
    EXPECT_EQ(system.Content(kBitnessFile), "32\r\n");
  }
}

// When no probe could be started, an earlier answer still stands.
TEST_F(RuntimeTest, EarlierResultStandsWhenTheProbeDoesNotVerify) {
  ServeAll();
  MarkUnsigned(kProbe);
  system.AddFile(kResultFile, "true\r\n");
  CRuntime runtime(http, worker->Job());
  EXPECT_TRUE(runtime.IsAccessReportedByProbe());
  EXPECT_TRUE(probeCommands.empty());
  EXPECT_EQ(system.Content(kResultFile), "true\r\n");
}

}  // namespace
}  // namespace runtime_test
