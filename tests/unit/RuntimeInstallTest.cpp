/*
 * Drives CRuntime against a fake system, HTTP client and status row, and judges it by what these
 * recorded: row texts, program starts, requests and the system log. A test first sets up the
 * server, the media and the signatures, then builds a CRuntime on the current worker's job and
 * calls one download step or a whole flow. The fixture's hooks act while a program starts or a
 * file is touched, so a test can place a stop request or a swap attempt at an exact moment.
 * Parameterised suites cover the server and media flows with the probe route, and both flows on
 * 32-bit Windows with the registry route. Texts are compared whole, so wording, order and number
 * of status changes all count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "installer/folders/SafeReplace.h"
#include "tests/unit/RuntimeFixture.h"

namespace runtime_test {
namespace {

using namespace std::string_literals;
using Texts_ = std::vector<std::wstring>;

const std::wstring kAlready = L"既にインストールされている。";
const std::wstring kProbeFailed = L"Accessのインストール情報の取得に失敗";
// The server and media texts differ by nothing but the closing "。", so swapping these two
// constants makes the flow tests fail.
const std::wstring kNotInstalledServer = L"インストールされませんでした。";
const std::wstring kNotInstalledMedia = L"インストールされませんでした";
// The two retry texts contain a full-width space after "リトライ". Comparison is exact, so an ordinary
// space there would not match.
const std::wstring kRetryDownload = L"失敗の為、リトライ　ダウンロード中...";
const std::wstring kRetryInstall = L"失敗の為、リトライ　インストール中...";
// It starts with a space because the tests put the installer's file name in front, as in kX64 +
// kNotVerified.
const std::wstring kNotVerified = L" の署名を確認できないため、実行しませんでした。";

// Keeps the full paths, so that a comparison also proves the folder a program was started from.
// BaseNames below drops the folder where the order of the installers is what matters.
std::vector<std::wstring> Files(const std::vector<os::ProcessStart>& runs) {
  std::vector<std::wstring> files;
  for (const os::ProcessStart& run : runs) files.push_back(run.application);
  return files;
}

// --- Running an installer -------------------------------------------------

// Never through the shell, whose ".exe" association the user can override:
// the verified file by its path, quietly, waited for without limit.
TEST_F(RuntimeTest, InstallerIsStartedByItsPathQuietlyAndWaitedForWithoutLimit) {
  ServeAll();
  installerExitCode = 1603;
  CRuntime runtime(http, worker->Job());
  // The result is true although the installer will end with 1603. It tells that the file was
  // downloaded and verified, not how the installation went.
  EXPECT_TRUE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64));
  ASSERT_EQ(installerRuns.size(), 1u);
  const os::ProcessStart& start = installerRuns[0];
  const std::wstring installer = kRunFolder + L"\\" + kX64;
  EXPECT_EQ(start.application, installer);
  EXPECT_EQ(start.commandLine, L"\"" + installer + L"\" /quiet");
  EXPECT_EQ(start.currentDirectory, kRunFolder);
  EXPECT_EQ(start.show, 1);  // SW_SHOWNORMAL
  // 4294967295 is UINT32_MAX, the wait without limit, as FakeProcess writes it to the log. For
  // that value the fake ends at once, whatever number of running waits it was given.
  EXPECT_EQ(Count(L"Wait 4294967295"), 1u);
}

// An installer's exit code changes no row; only its request for a restart
// is kept, for a script's exit code.
TEST_F(RuntimeTest, OnlyAnInstallersRequestForARestartIsKept) {
  for (const uint32_t code : {0u, 1603u, 3010u}) {
    SCOPED_TRACE(code);
    // A new worker brings a new job, so a restart request kept in one round cannot show up in the
    // next. It has to come before the CRuntime, which is built on the job of the worker that is
    // current at that moment.
    FreshWorker();
    ServeAll();
    installerExitCode = code;
    CRuntime runtime(http, worker->Job());
    EXPECT_TRUE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64));
    EXPECT_EQ(worker->Job().RestartRequested(), code == 3010u);
  }
}

// Whatever the reason a start fails, the presence check that follows tells.
TEST_F(RuntimeTest, InstallerThatCannotStartWritesNoStatus) {
  // This replaces the fixture's own hook, so RunInstaller is not reached and installerRuns stays
  // empty. The checks below therefore count log entries instead.
  system.onCreateProcess = [](const os::ProcessStart&, uint32_t& error) {
    error = 193;  // ERROR_BAD_EXE_FORMAT
    return std::unique_ptr<os::Process>();
  };
  ServeAll();
  CRuntime runtime(http, worker->Job());
  // A failed start still gives true, because the download and its verification succeeded.
  EXPECT_TRUE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64));
  EXPECT_EQ(Count(L"CreateProcess"), 1u);
  EXPECT_EQ(Count(L"Wait"), 0u);
  // The downloaded file is deleted even though no process ever ran from it.
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX64));
  // The one entry is the "待機" that the fixture's constructor wrote.
  EXPECT_EQ(row->history.size(), 1u) << "no status of its own";
}

TEST_F(RuntimeTest, DownloadedInstallerIsVerifiedRunFromTheRunFolderAndDeleted) {
  ServeAll();
  CRuntime runtime(http, worker->Job());
  EXPECT_TRUE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX86));
  EXPECT_EQ(Files(installerRuns), Texts_{kRunFolder + L"\\" + kX86});
  // Verification is asked for with the path in the run folder, the same path that is started, so
  // the file checked is the file run.
  EXPECT_EQ(Count(L"Verify " + kRunFolder + L"\\" + kX86), 1u);
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX86));
  EXPECT_EQ(Gets(kRuntimeUrl + kX86), 1u);
  EXPECT_EQ(row->history.size(), 1u);
}

// Held from the check until the run has ended, a downloaded program cannot
// be swapped by another process; it is let go before it is deleted.
TEST_F(RuntimeTest, DownloadedProgramIsHeldFromItsCheckUntilItsRunEnds) {
  const std::wstring installer = kRunFolder + L"\\" + kX64;
  // The probe's steps hold four waits because its FakeProcess is made with 3 running waits: three
  // calls of 100 ms time out and the fourth finds it ended. Its command line ends in a space,
  // which StartProbe insists on. The installer is waited for once, without limit. "Release" stands
  // before "Remove" in its steps, and the probe has no "Remove" at all because it stays in the run
  // folder.
  const struct {
    const char* name;
    std::wstring file;     // as downloaded, checked and deleted
    std::wstring program;  // as started
    std::function<void(CRuntime&)> run;
    Texts_ steps;  // what happened to the file, in order
    bool kept;
  } cases[] = {
      {"probe",
       kProbe,
       kProbe,
       [](CRuntime& runtime) { runtime.IsAccessReportedByProbe(); },
       {L"Verify " + kProbe, L"CreateProcess " + kProbe + L" ", L"Wait 100", L"Wait 100",
        L"Wait 100", L"Wait 100", L"Release " + kProbe},
       true},
      {"installer",
       installer,
       installer,
       [this](CRuntime& runtime) { runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64); },
       {L"Verify " + installer, L"CreateProcess \"" + installer + L"\" /quiet", L"Wait 4294967295",
        L"Release " + installer, L"Remove " + installer},
       false},
  };
  ServeAll();
  system.AddFile(L"C:\\Temp\\other.exe", "MZ other");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fake system. Without clearing, the second case would find the first
    // one's steps in the log and two entries in starts.
    system.log.clear();
    system.starts.clear();
    // It starts out empty so that a hook that did not run is noticed: an empty optional is not
    // equal to false, and the check below fails.
    std::optional<bool> replaced;
    std::string running;
    const auto replace = [&] {
      replaced = system.CopyAsAnotherProgram(L"C:\\Temp\\other.exe", c.file, false);
      running = system.Content(c.file);
    };
    // Both hooks run inside the fake's process creation, after the file check and before the first
    // wait, which is when a swap would matter. They refer to locals of this round, so each round
    // has to set them anew.
    whileProbeRuns = replace;
    whileInstallerRuns = [&](const os::ProcessStart&) { replace(); };
    CRuntime runtime(http, worker->Job());
    c.run(runtime);

    ASSERT_EQ(system.starts.size(), 1u);
    EXPECT_EQ(system.starts[0].program, c.program);
    EXPECT_TRUE(system.starts[0].held);
    EXPECT_EQ(replaced, false) << "another process could replace the running program";
    EXPECT_EQ(running.rfind("MZ ", 0), 0u) << running;
    Texts_ steps;  // from the check on
    // Entries are skipped until the first "Verify", which leaves out what the download itself did
    // to its files. The space in "Remove " keeps a "RemoveFile" entry from matching two prefixes
    // and being listed twice.
    for (const std::wstring& entry : system.log)
      for (const wchar_t* step :
           {L"Verify", L"CreateProcess", L"Wait", L"Release", L"RemoveFile", L"Remove "})
        if (entry.rfind(step, 0) == 0 && (!steps.empty() || entry.rfind(L"Verify", 0) == 0))
          steps.push_back(entry);
    EXPECT_EQ(steps, c.steps);
    // No hold may outlive the run, for the probe as well, although its file is kept.
    EXPECT_TRUE(system.heldFiles.empty());
    EXPECT_EQ(system.FileExists(c.file), c.kept);
  }
}

// A file that is missing and one whose signature fails look the same to the caller: the result is
// false, nothing is left in the run folder, and the row names the installer with "ダウンロード失敗".
TEST_F(RuntimeTest, MissingOrUnverifiedInstallerIsReportedAsFailedDownloadAndNeverStarted) {
  const struct {
    const char* name;
    bool served;
    bool signedOk;
  } cases[] = {{"not on the server", false, true}, {"signature fails", true, false}};
  for (const auto& c : cases) {
    http.responses.clear();
    if (c.served) ServeAll();
    // The mark goes on the path in the run folder, not on the URL, because that path is what the
    // system is asked to verify.
    if (!c.signedOk) MarkUnsigned(kRunFolder + L"\\" + kX64);
    CRuntime runtime(http, worker->Job());
    EXPECT_FALSE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64)) << c.name;
    EXPECT_TRUE(installerRuns.empty()) << c.name;
    EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX64)) << c.name;
    EXPECT_EQ(Row(), L"AccessRuntime_x64_ja-jp.exe ダウンロード失敗") << c.name;
  }
}

TEST_F(RuntimeTest, StopDuringTheInstallerDownloadDeletesItUnrun) {
  ServeAll();
  // The hook is asked about each file operation and can refuse it. Here it always agrees and
  // merely requests the stop as the download's temporary file is written, so it is the stop and
  // not a failed write that ends the download.
  system.allow = [this](const std::wstring& op, const std::wstring& path) {
    if (op == L"Write" && path == TemporaryFor(kRunFolder + L"\\" + kX64)) worker->Terminate();
    return true;
  };
  CRuntime runtime(http, worker->Job());
  EXPECT_FALSE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64));
  EXPECT_TRUE(installerRuns.empty());
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX64));
  // The stop is noticed before the signature check, so an abandoned download is not verified
  // either.
  EXPECT_EQ(Count(L"Verify"), 0u);
  EXPECT_EQ(row->history.size(), 1u) << "a stop writes no status";
}

// --- The flows -------------------------------------------------------------

struct FlowCase {
  // The media suite uses the same struct: there notServed names installers missing from the Data
  // folder, unsignedOnes names copies that fail verification, and fetched stays empty because no
  // request is expected. An empty optional in bitness means that the file does not exist.
  const char* name;
  bool accessInstalled;
  std::set<std::wstring> installing;  // installer names that install Access
  std::optional<std::string> bitness;
  std::set<std::wstring> notServed;     // server mode: installers missing on the server
  std::set<std::wstring> unsignedOnes;  // server mode: installers that fail verification
  Texts_ texts;                         // the row after "待機"
  Texts_ started;                       // installer names started, in order
  Texts_ fetched;                       // installer names requested (HEAD) from the server
};

// GoogleTest finds this overload by argument-dependent lookup. Without it, a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) {
  *os << c.name;
}

// The system's architecture is left at the fake's default, with which the flow asks the probe
// whether Access is present. Flow32 sets the architecture itself.
class ServerFlow64 : public RuntimeTest, public ::testing::WithParamInterface<FlowCase> {};

// A path without a backslash comes back whole, since npos + 1 is 0.
std::vector<std::wstring> BaseNames(const std::vector<os::ProcessStart>& runs) {
  std::vector<std::wstring> names;
  for (const os::ProcessStart& run : runs)
    names.push_back(run.application.substr(run.application.rfind(L'\\') + 1));
  return names;
}

TEST_P(ServerFlow64, RowTextsInstallersAndCleanUp) {
  const FlowCase& c = GetParam();
  ServeAll();
  // Everything is served first and the missing installers are taken away afterwards, so the probe
  // stays available in every case.
  for (const std::wstring& name : c.notServed) http.responses.erase(kRuntimeUrl + name);
  for (const std::wstring& name : c.unsignedOnes) MarkUnsigned(kRunFolder + L"\\" + name);
  accessInstalled = c.accessInstalled;
  installingFiles = c.installing;
  if (c.bitness) system.AddFile(kBitnessFile, *c.bitness);

  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();

  EXPECT_EQ(Texts(), c.texts);
  EXPECT_EQ(BaseNames(installerRuns), c.started);
  for (const os::ProcessStart& run : installerRuns) {
    EXPECT_EQ(run.application.rfind(kRunFolder + L"\\", 0), 0u);
    EXPECT_EQ(run.commandLine, L"\"" + run.application + L"\" /quiet");
  }
  // HEAD requests show which installers were tried, even those the server does not have: in
  // "FirstMissingNoSecondAttempt" x64 is fetched but nothing is started. The probe is left out
  // because its number of requests depends on the presence checks, which are counted separately
  // below.
  Texts_ fetched;
  for (const auto& request : http.requests)
    if (request.method == L"HEAD" && request.url != kProbeUrl)
      fetched.push_back(request.url.substr(kRuntimeUrl.size()));
  EXPECT_EQ(fetched, c.fetched);
  for (const std::wstring& name : {kX64, kX86})
    EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + name))
        << "a downloaded installer never stays";
  // The probe is fetched and verified before each presence check.
  EXPECT_EQ(Gets(kProbeUrl), probeCommands.size());
  EXPECT_EQ(Count(L"Verify " + kProbe), probeCommands.size());
  // The bitness file is looked for once, and only when an installation is needed.
  EXPECT_EQ(Count(L"OpenRead " + kBitnessFile), c.accessInstalled ? 0u : 1u);
  // The temp folder's answers are only ever read.
  for (const std::wstring& entry : system.log)
    if (entry.find(L"C:\\Temp\\MoriVane") != std::wstring::npos) {
      EXPECT_TRUE(entry.rfind(L"OpenFolder ", 0) == 0 || entry.rfind(L"OpenRead ", 0) == 0)
          << entry;
    }
}

const std::wstring kPrepDl = L"ダウンロード準備中";
const std::wstring kDl = L"ダウンロード中...";

// The presence check itself writes "既にインストールされている。", so a successful installation shows that text
// and then "完了". In "SecondWorks" x64 runs without effect, the retry text follows, x86 installs,
// and the second check after an installer finds Access. A failed download of the first installer
// ends the flow with its own text and no second attempt. A failed download of the second one is
// still followed by "インストールされませんでした。", as "SecondUnsigned" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFlow64,
    ::testing::Values(
        FlowCase{"Present", true, {}, std::nullopt, {}, {}, {kPrepDl, kAlready}, {}, {}},
        FlowCase{"FirstWorks",
                 false,
                 {kX64},
                 std::nullopt,
                 {},
                 {},
                 {kPrepDl, kDl, kAlready, L"完了"},
                 {kX64},
                 {kX64}},
        FlowCase{"SecondWorks",
                 false,
                 {kX86},
                 "64",
                 {},
                 {},
                 {kPrepDl, kDl, kRetryDownload, kAlready, L"完了"},
                 {kX64, kX86},
                 {kX64, kX86}},
        FlowCase{"NeitherWorks",
                 false,
                 {},
                 std::nullopt,
                 {},
                 {},
                 {kPrepDl, kDl, kRetryDownload, kNotInstalledServer},
                 {kX64, kX86},
                 {kX64, kX86}},
        FlowCase{"Office32SecondWorks",
                 false,
                 {kX64},
                 "32\r\n",
                 {},
                 {},
                 {kPrepDl, kDl, kRetryDownload, kAlready, L"完了"},
                 {kX86, kX64},
                 {kX86, kX64}},
        FlowCase{"FirstMissingNoSecondAttempt",
                 false,
                 {kX86},
                 std::nullopt,
                 {kX64},
                 {},
                 {kPrepDl, kDl, kX64 + L" ダウンロード失敗"},
                 {},
                 {kX64}},
        FlowCase{"Office32FirstMissing",
                 false,
                 {kX64},
                 "32",
                 {kX86},
                 {},
                 {kPrepDl, kDl, kX86 + L" ダウンロード失敗"},
                 {},
                 {kX86}},
        FlowCase{"FirstUnsignedIsAFailedDownload",
                 false,
                 {kX64, kX86},
                 std::nullopt,
                 {},
                 {kX64},
                 {kPrepDl, kDl, kX64 + L" ダウンロード失敗"},
                 {},
                 {kX64}},
        FlowCase{"SecondUnsigned",
                 false,
                 {kX86},
                 std::nullopt,
                 {},
                 {kX86},
                 {kPrepDl, kDl, kRetryDownload, kX86 + L" ダウンロード失敗", kNotInstalledServer},
                 {kX64},
                 {kX64, kX86}}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// Only the first line counts, and only "32" exactly is told apart.
TEST_F(RuntimeTest, OfficeBitnessPicksTheFirstInstaller) {
  // The size limit is inclusive: 3 + 4093 bytes make 4096 and the "32" counts, while one byte more
  // makes the file count as missing. The last literal with a byte order mark needs the s suffix,
  // because a plain C string would end at its first zero byte. The literals are split because
  // "\xBF32" or "\x002"-like runs would be read as one longer escape.
  const struct {
    std::optional<std::string> file;
    std::wstring first;
  } cases[] = {
      {"32", kX86},
      {"32\r\n", kX86},
      {"32\n64\n", kX86},
      {"64\r\n32\r\n", kX64},
      {"64", kX64},
      {"32 ", kX64},
      {" 32", kX64},
      {"x86", kX64},
      {"", kX64},
      {"\r\n32", kX64},
      {std::nullopt, kX64},
      {"\xEF\xBB\xBF"
       "32",
       kX86},
      {"\xFF\xFE"
       "3\0"
       "2\0"s,
       kX86},
      // Up to 4 KiB is read; a larger file says no more than a missing one.
      {"32\n" + std::string(4093, 'x'), kX86},
      {"32\n" + std::string(4094, 'x'), kX64},
  };
  ServeAll();
  for (const auto& c : cases) {
    // Worker and system are shared by all rounds, so the starts and the bitness file of the
    // previous round have to go. Otherwise the round without a file would still read the old one.
    installerRuns.clear();
    system.files.erase(kBitnessFile);
    if (c.file) system.AddFile(kBitnessFile, *c.file);
    CRuntime runtime(http, worker->Job());
    runtime.InstallFromServer();
    const std::string name = c.file.value_or("(none)").substr(0, 20);
    // No installer is set to install Access here, so both are tried and their order reveals the
    // choice. The assertion ends the test before a missing start can confuse the comparison.
    ASSERT_EQ(installerRuns.size(), 2u) << name;
    EXPECT_EQ(BaseNames(installerRuns), (Texts_{c.first, c.first == kX86 ? kX64 : kX86})) << name;
  }
}

// The file says "32", which would put x86 first if it could be read. Since opening it fails, the
// order is that of a missing file: x64, then x86.
TEST_F(RuntimeTest, UnreadableBitnessFileCountsAsMissing) {
  ServeAll();
  system.AddFile(kBitnessFile, "32");
  system.lockedFiles.insert(kBitnessFile);
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  EXPECT_EQ(BaseNames(installerRuns), (Texts_{kX64, kX86}));
}

// Shares FlowCase with the server suite, but the installers come from the media's Data folder and
// the retry rules differ, so it has its own table.
class MediaFlow64 : public RuntimeTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(MediaFlow64, RowTextsAndInstallersCopiedFromTheMedia) {
  const FlowCase& c = GetParam();
  MediaHoldsAll();
  for (const std::wstring& name : c.notServed) system.files.erase(MediaFile(name));
  for (const std::wstring& name : c.unsignedOnes) MarkUnsigned(kRunFolder + L"\\" + name);
  accessInstalled = c.accessInstalled;
  installingFiles = c.installing;
  if (c.bitness) system.AddFile(kBitnessFile, *c.bitness);
  std::vector<std::string> running;
  // The content is read while the installer runs because the copy is gone once the flow returns.
  // RunInstaller calls this hook once for each start it records, so running[i] belongs to
  // installerRuns[i].
  whileInstallerRuns = [&](const os::ProcessStart& start) {
    running.push_back(system.Content(start.application));
  };

  CRuntime runtime(http, worker->Job());
  runtime.InstallFromMedia();

  EXPECT_EQ(Texts(), c.texts);
  EXPECT_EQ(BaseNames(installerRuns), c.started);
  for (size_t i = 0; i < installerRuns.size(); ++i) {
    const os::ProcessStart& run = installerRuns[i];
    EXPECT_EQ(run.application.rfind(kRunFolder + L"\\", 0), 0u);
    EXPECT_EQ(run.commandLine, L"\"" + run.application + L"\" /quiet");
    EXPECT_EQ(running[i], system.Content(MediaFile(BaseNames(installerRuns)[i])));
  }
  // This covers the probe's starts as well as the installers': no program runs from a file that
  // could be replaced meanwhile.
  for (const FakeSystem::Start& start : system.starts) EXPECT_TRUE(start.held) << start.program;
  // The runtime is given a working HTTP client, yet the media flow must not use it.
  EXPECT_TRUE(http.requests.empty());
  // Every copy that reached the run folder was verified there.
  for (const std::wstring& name : {kX64, kX86})
    EXPECT_EQ(Count(L"Verify " + kRunFolder + L"\\" + name),
              Count(L"CreateFile " + kRunFolder + L"\\" + name))
        << name;
  EXPECT_EQ(Count(L"Verify " + kProbe), probeCommands.size());
  // The media is only ever read, and its files stay.
  for (const std::wstring& entry : system.log)
    if (entry.find(MediaFile(L"")) != std::wstring::npos) {
      EXPECT_EQ(entry.rfind(L"OpenRead ", 0), 0u) << entry;
    }
  for (const std::wstring& name : {kX64, kX86})
    EXPECT_EQ(system.FileExists(MediaFile(name)), !c.notServed.count(name));
  for (const std::wstring& name : {kX64, kX86})
    EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + name)) << "a copy never stays";
}

const std::wstring kPrep = L"準備中";
const std::wstring kInst = L"インストール中";

// Unlike the server flow, a first installer that is missing or unverified does not end this one.
// In "FirstMissingSecondTried" the absent x64 gets no text of its own, just the retry text, and
// x86 then installs. An unverified copy is named in the row before the retry.
// "Office32NeitherVerifies" goes through it all: x86 is refused, the retry text follows, x64 is
// refused, and the flow ends with the media's failure text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaFlow64,
    ::testing::Values(
        FlowCase{"Present", true, {}, std::nullopt, {}, {}, {kPrep, kAlready}, {}, {}},
        FlowCase{"FirstWorks",
                 false,
                 {kX64},
                 std::nullopt,
                 {},
                 {},
                 {kPrep, kInst, kAlready, L"完了"},
                 {kX64},
                 {}},
        FlowCase{"NeitherWorks",
                 false,
                 {},
                 std::nullopt,
                 {},
                 {},
                 {kPrep, kInst, kRetryInstall, kNotInstalledMedia},
                 {kX64, kX86},
                 {}},
        FlowCase{"Office32SecondWorks",
                 false,
                 {kX64},
                 "32",
                 {},
                 {},
                 {kPrep, kInst, kRetryInstall, kAlready, L"完了"},
                 {kX86, kX64},
                 {}},
        FlowCase{"FirstMissingSecondTried",
                 false,
                 {kX86},
                 std::nullopt,
                 {kX64},
                 {},
                 {kPrep, kInst, kRetryInstall, kAlready, L"完了"},
                 {kX86},
                 {}},
        FlowCase{"FirstUnverifiedNotRunSecondTried",
                 false,
                 {kX64, kX86},
                 std::nullopt,
                 {},
                 {kX64},
                 {kPrep, kInst, kX64 + kNotVerified, kRetryInstall, kAlready, L"完了"},
                 {kX86},
                 {}},
        FlowCase{"Office32NeitherVerifies",
                 false,
                 {kX64, kX86},
                 "32",
                 {},
                 {kX64, kX86},
                 {kPrep, kInst, kX86 + kNotVerified, kRetryInstall, kX64 + kNotVerified,
                  kNotInstalledMedia},
                 {},
                 {}}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// --- 32-bit Windows (x86, ARM64): the registry route and the x86 installer --

struct Flow32Case {
  // The field served matters to the server flow alone. The media holds all its files in every
  // case, which is why the media cases leave served false and can still install.
  const char* name;
  uint16_t architecture;
  bool media;
  bool present;
  bool installs;
  bool served;
  Texts_ texts;
};

void PrintTo(const Flow32Case& c, std::ostream* os) {
  *os << c.name;
}

class Flow32 : public RuntimeTest, public ::testing::WithParamInterface<Flow32Case> {};

TEST_P(Flow32, RegistryRouteAndTheX86InstallerOnce) {
  const Flow32Case& c = GetParam();
  system.architecture = c.architecture;
  // The 12.0 key is there in every case. Where present is false the flow still goes on to install,
  // so that key alone does not count as Access being present.
  system.registryKeys = {L"Software\\Microsoft\\Office\\12.0\\Access"};
  if (c.present) system.registryKeys.insert(kAccess16Key);
  // When this installer runs, RunInstaller adds the 16.0 key, which is how the check after the
  // installation can find Access.
  if (c.installs) installingFiles = {kX86};
  if (c.served) ServeAll();
  // The media is filled for the server cases too, so "ServerX86Missing" also proves that the
  // server flow does not fall back to the media.
  MediaHoldsAll();
  // With the probe route this file would put x64 first. Here x86 must be used all the same, and
  // the file must not even be opened.
  system.AddFile(kBitnessFile, "64");

  CRuntime runtime(http, worker->Job());
  c.media ? runtime.InstallFromMedia() : runtime.InstallFromServer();

  EXPECT_EQ(Texts(), c.texts);
  const std::wstring start = c.media ? L"準備中" : L"ダウンロード準備中";
  if (c.present || (!c.media && !c.served)) {
    EXPECT_TRUE(installerRuns.empty());
  } else {
    ASSERT_EQ(installerRuns.size(), 1u);
    EXPECT_EQ(installerRuns[0].application, kRunFolder + L"\\" + kX86);
    EXPECT_EQ(installerRuns[0].commandLine, L"\"" + kRunFolder + L"\\" + kX86 + L"\" /quiet");
    // RunInstaller notes the row at the moment of the start, so a text written between the start
    // text and the installation would show up here.
    EXPECT_EQ(rowWhileInstalling, Texts_{start}) << "the start text stays during the installation";
  }
  Texts_ fetched;
  for (const auto& request : http.requests)
    if (request.method == L"HEAD") fetched.push_back(request.url.substr(kRuntimeUrl.size()));
  // The probe is not filtered out of this list, unlike in ServerFlow64, so a request for it would
  // fail the comparison.
  EXPECT_EQ(fetched, c.media || c.present ? Texts_{} : Texts_{kX86});
  EXPECT_TRUE(probeCommands.empty());
  EXPECT_EQ(Count(L"OpenRead " + kBitnessFile), 0u);
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX86));
  EXPECT_EQ(system.Content(MediaFile(kX86)), "MZ x86");
}

// After an installation the registry check writes no text of its own, so "完了" follows the start
// text directly, without the "既にインストールされている。" of the probe route. "ServerX86Missing" shows two
// failure texts in a row: the failed download does not end this flow, and the check after it
// reports that Access is not installed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Flow32,
    ::testing::Values(Flow32Case{"ServerX86Present",
                                 os::kArchitectureIntel,
                                 false,
                                 true,
                                 false,
                                 true,
                                 {L"ダウンロード準備中", kAlready}},
                      Flow32Case{"ServerX86Installs",
                                 os::kArchitectureIntel,
                                 false,
                                 false,
                                 true,
                                 true,
                                 {L"ダウンロード準備中", L"完了"}},
                      Flow32Case{"ServerArm64Installs",
                                 os::kArchitectureArm64,
                                 false,
                                 false,
                                 true,
                                 true,
                                 {L"ダウンロード準備中", L"完了"}},
                      Flow32Case{"ServerArm64DoesNotInstall",
                                 os::kArchitectureArm64,
                                 false,
                                 false,
                                 false,
                                 true,
                                 {L"ダウンロード準備中", kNotInstalledServer}},
                      Flow32Case{"ServerX86Missing",
                                 os::kArchitectureIntel,
                                 false,
                                 false,
                                 true,
                                 false,
                                 {L"ダウンロード準備中", kX86 + L" ダウンロード失敗",
                                  kNotInstalledServer}},
                      Flow32Case{"MediaArm64Present",
                                 os::kArchitectureArm64,
                                 true,
                                 true,
                                 false,
                                 false,
                                 {L"準備中", kAlready}},
                      Flow32Case{"MediaX86Installs",
                                 os::kArchitectureIntel,
                                 true,
                                 false,
                                 true,
                                 false,
                                 {L"準備中", L"完了"}},
                      Flow32Case{"MediaArm64DoesNotInstall",
                                 os::kArchitectureArm64,
                                 true,
                                 false,
                                 false,
                                 false,
                                 {L"準備中", kNotInstalledMedia}}),
    [](const ::testing::TestParamInfo<Flow32Case>& info) { return std::string(info.param.name); });

// --- Stop requests, read only at the named points ----------------------------

TEST_F(RuntimeTest, StopDuringTheProbeDownloadEndsTheServerFlowWithoutStartingIt) {
  ServeAll();
  // The stop comes while the probe's temporary file is written, and the write is allowed. The flow
  // has to notice the request itself, before it verifies or starts anything.
  system.allow = [this](const std::wstring& op, const std::wstring& path) {
    if (op == L"Write" && path == TemporaryFor(kProbe)) worker->Terminate();
    return true;
  };
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  EXPECT_EQ(Texts(), Texts_{L"ダウンロード準備中"});
  EXPECT_EQ(Count(L"CreateProcess"), 0u);
  EXPECT_EQ(Count(L"Verify"), 0u);
  EXPECT_EQ(http.requests.size(), 2u) << "only the probe's HEAD and GET";
}

TEST_F(RuntimeTest, StopWhileTheProbeRunsIgnoresItsAnswer) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    ServeAll();
    MediaHoldsAll();
    accessInstalled = true;
    // The hook looks up the worker when it runs, not when it is set, so it stops the fresh worker
    // made on the next line.
    whileProbeRuns = [this] { worker->Terminate(); };
    FreshWorker();
    // One entry is kept because Texts() skips the first one. Without this, the second round would
    // still see the texts of the first.
    row->history.resize(1);
    CRuntime runtime(http, worker->Job());
    EXPECT_FALSE(runtime.IsAccessReportedByProbe());
    // The direct call above has already requested the stop, so the flow begins with it in force:
    // it writes its start text and ends without another status.
    media ? runtime.InstallFromMedia() : runtime.InstallFromServer();
    EXPECT_EQ(Texts(), Texts_{media ? L"準備中" : L"ダウンロード準備中"});
    EXPECT_EQ(Count(L"OpenRead " + kResultFile), 0u);
  }
}

TEST_F(RuntimeTest, StopWhileTheResultIsReadIgnoresTheLine) {
  ServeAll();
  accessInstalled = true;
  // The answer file says "true" and opening it is allowed, but the stop made at that moment turns
  // the result into false, and no text is written.
  system.allow = [this](const std::wstring& op, const std::wstring& path) {
    if (op == L"OpenRead" && path == kAnswerFile) worker->Terminate();
    return true;
  };
  CRuntime runtime(http, worker->Job());
  EXPECT_FALSE(runtime.IsAccessReportedByProbe());
  EXPECT_EQ(row->history.size(), 1u);
}

// The probe answers without a stop point after its last one; the flow's own
// check right after the first presence check ends it.
TEST_F(RuntimeTest, StopRightAfterTheFirstPresenceCheckEndsTheFlow) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    ServeAll();
    MediaHoldsAll();
    // Without an answer the check writes kProbeFailed, and that text gives the test a moment after
    // the probe's last stop point. RowRecorder calls onStatus while the text is being set, so the
    // stop is in force before the flow gets control back.
    probeWritesResult = false;
    row->onStatus = [this](const std::wstring& text) {
      if (text == kProbeFailed) worker->Terminate();
    };
    FreshWorker();
    row->history.resize(1);
    CRuntime runtime(http, worker->Job());
    media ? runtime.InstallFromMedia() : runtime.InstallFromServer();
    EXPECT_EQ(Texts(), (Texts_{media ? L"準備中" : L"ダウンロード準備中", kProbeFailed}));
    EXPECT_TRUE(installerRuns.empty());
    // The bitness file is looked for after the flow's own stop check, so it must be untouched
    // here.
    EXPECT_EQ(Count(L"OpenRead " + kBitnessFile), 0u);
  }
}

TEST_F(RuntimeTest, StopDuringTheFirstInstallerDownloadEndsTheServerFlow) {
  ServeAll();
  // Both installers would succeed if they ran, so it is the stop alone that keeps the flow from
  // reaching "完了".
  installingFiles = {kX64, kX86};
  system.allow = [this](const std::wstring& op, const std::wstring& path) {
    if (op == L"Write" && path == TemporaryFor(kRunFolder + L"\\" + kX64)) worker->Terminate();
    return true;
  };
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  // The interrupted download returns false like a failed one, but the row gets no "ダウンロード失敗".
  EXPECT_EQ(Texts(), (Texts_{L"ダウンロード準備中", L"ダウンロード中..."}));
  EXPECT_TRUE(installerRuns.empty());
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX64));
  EXPECT_EQ(Gets(kRuntimeUrl + kX86), 0u);
}

// A running installer is waited for; afterwards the steps run on, and every
// further stop point gives false.
TEST_F(RuntimeTest, StopDuringAnInstallationLetsItFinishAndRunsNothingMore) {
  ServeAll();
  installingFiles = {kX64};
  whileInstallerRuns = [this](const os::ProcessStart&) { worker->Terminate(); };
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  // The x64 installer did install Access, but after the stop the presence check gives false
  // without starting the probe, so the retry text is written. The x86 download then ends unrun,
  // the last check gives false as well, and the failure text closes the row. One probe run in
  // total confirms this.
  EXPECT_EQ(Texts(), (Texts_{L"ダウンロード準備中", L"ダウンロード中...", kRetryDownload,
                             kNotInstalledServer}));
  EXPECT_EQ(BaseNames(installerRuns), Texts_{kX64});
  EXPECT_EQ(Count(L"Wait 4294967295"), 1u);
  EXPECT_EQ(probeCommands.size(), 1u);
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX86));
}

TEST_F(RuntimeTest, On32BitWindowsAStopOnlyKeepsTheDownloadedInstallerFromRunning) {
  system.architecture = os::kArchitectureIntel;
  ServeAll();
  installingFiles = {kX86};
  // The stop is in force before the flow starts, yet the flow still runs to its end: the registry
  // checks do not look at it. The download is the one step that does, and since x86 would have
  // installed Access, the failure text shows that it did not run.
  worker->Terminate();
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();
  EXPECT_EQ(Texts(), (Texts_{L"ダウンロード準備中", kNotInstalledServer}));
  EXPECT_TRUE(installerRuns.empty());
  // The download itself ends before its body.
  EXPECT_EQ(Gets(kRuntimeUrl + kX86), 0u);
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX86));
}

TEST_F(RuntimeTest, MediaFlowOn32BitWindowsIgnoresAStop) {
  system.architecture = os::kArchitectureIntel;
  MediaHoldsAll();
  installingFiles = {kX86};
  // Copying from the media and checking the registry have no stop point on this route, so the
  // installation goes through to "完了".
  worker->Terminate();
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromMedia();
  EXPECT_EQ(Texts(), (Texts_{L"準備中", L"完了"}));
  EXPECT_EQ(BaseNames(installerRuns), Texts_{kX86});
}

TEST_F(RuntimeTest, MediaInstallerThatDoesNotVerifyIsNotRunOn32BitWindows) {
  system.architecture = os::kArchitectureIntel;
  MediaHoldsAll();
  // Just the copy in the run folder is marked. The media's own file is not, so this also proves
  // that the verdict on the copy decides. The refused copy is deleted and the original stays as it
  // was.
  MarkUnsigned(kRunFolder + L"\\" + kX86);
  installingFiles = {kX86};
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromMedia();
  EXPECT_EQ(Texts(), (Texts_{L"準備中", kX86 + kNotVerified, kNotInstalledMedia}));
  EXPECT_TRUE(installerRuns.empty());
  EXPECT_FALSE(system.FileExists(kRunFolder + L"\\" + kX86));
  EXPECT_EQ(system.Content(MediaFile(kX86)), "MZ x86");
}

}  // namespace
}  // namespace runtime_test
