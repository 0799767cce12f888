#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "installer/runtime/Common.h"
#include "tests/unit/RuntimeFixture.h"

namespace runtime_test {
namespace {

using namespace std::string_literals;

const std::wstring kAlready = L"既にインストールされている。";
const std::wstring kProbeFailed = L"Accessのインストール情報の取得に失敗";

TEST_F(RuntimeTest, OnlyAmd64CountsAs64BitWindows) {
  const struct {
    uint16_t architecture;
    bool is64;
  } cases[] = {{os::kArchitectureIntel, false},
               {os::kArchitectureAmd64, true},
               {os::kArchitectureArm64, false},
               {6 /* IA64 */, false}};
  for (const auto& c : cases) {
    system.architecture = c.architecture;
    CRuntime runtime(http, worker->Job());
    EXPECT_EQ(runtime.IsWindows64(), c.is64) << c.architecture;
  }
}

TEST_F(RuntimeTest, RegistryRouteTriesTheThreeKeysInOrderAndStopsAtTheFirst) {
  const std::wstring office = L"Software\\Microsoft\\Office\\";
  const struct {
    std::set<std::wstring> keys;
    bool present;
    size_t opened;  // keys tried
  } cases[] = {
      {{}, false, 3},
      {{office + L"12.0\\Access"}, false, 3},
      {{office + L"14.0\\Access"}, true, 1},
      {{office + L"15.0\\Access"}, true, 2},
      {{office + L"16.0\\Access"}, true, 3},
      {{office + L"16.0\\Word"}, false, 3},
  };
  for (const auto& c : cases) {
    system.registryKeys = c.keys;
    system.log.clear();
    CRuntime runtime(http, worker->Job());
    EXPECT_EQ(runtime.IsAccessInRegistry(), c.present);
    const std::vector<std::wstring> all = {L"RegOpenKey " + office + L"14.0\\Access",
                                           L"RegOpenKey " + office + L"15.0\\Access",
                                           L"RegOpenKey " + office + L"16.0\\Access"};
    EXPECT_EQ(system.log, std::vector<std::wstring>(all.begin(), all.begin() + c.opened));
  }
  EXPECT_EQ(row->history.size(), 1u) << "the registry route writes no status";
}

// The probe tool runs but writes nothing: the file decides, whoever wrote it.
TEST_F(RuntimeTest, ProbeResultFileMustHoldExactlyTheLineTrue) {
  const struct {
    std::optional<std::string> content;  // none: no file
    bool present;
    std::wstring row;  // what the row shows afterwards
  } cases[] = {
      {"true\r\n", true, kAlready},
      {"true", true, kAlready},
      {"true\n", true, kAlready},
      {"\xEF\xBB\xBFtrue\r\n", true, kAlready},
      {"\xEF\xBB\xBF\xC1\xB4rue\r\n", false, L"待機"},  // an overlong 't'
      {"\xFF\xFEt\0r\0u\0e\0\r\0\n\0"s, true, kAlready},
      {"True", false, L"待機"},
      {"true ", false, L"待機"},
      {"TRUE\r\n", false, L"待機"},
      {"false\r\n", false, L"待機"},
      {"true\r\n\r\n", false, kProbeFailed},
      {"\r\ntrue", false, kProbeFailed},
      {"true\nfalse\n", false, kProbeFailed},
      // Up to 4 KiB is read; a larger file is no answer, whatever it holds.
      {std::string(4096, 'x'), false, L"待機"},
      {std::string(4097, 'x'), false, kProbeFailed},
      {"", false, kProbeFailed},
      {std::nullopt, false, kProbeFailed},
  };
  ServeAll();
  // What the probe writes this run.
  probeWritesResult = false;
  const std::optional<std::string>* written = nullptr;
  whileProbeRuns = [&] {
    if (*written) WriteNow(kAnswerFile, **written);
  };
  for (const auto& c : cases) {
    written = &c.content;
    worker->SetStatus(L"Runtime", L"待機");
    CRuntime runtime(http, worker->Job());
    const std::string name = c.content.value_or("(none)").substr(0, 20);
    EXPECT_EQ(runtime.IsAccessReportedByProbe(), c.present) << name;
    EXPECT_EQ(Row(), c.row) << name;
  }
  EXPECT_EQ(probeCommands.size(), std::size(cases)) << "the tool ran every time";
  EXPECT_EQ(system.Content(kResultFile), "") << "the result file is never written here";
}

TEST_F(RuntimeTest, UnreadableResultFileCountsAsNoAnswer) {
  ServeAll();
  whileProbeRuns = [this] { system.lockedFiles.insert(kAnswerFile); };
  CRuntime runtime(http, worker->Job());
  EXPECT_FALSE(runtime.IsAccessReportedByProbe());
  EXPECT_EQ(Row(), kProbeFailed);
}

TEST_F(RuntimeTest, ProbeIsStartedByItsFullPathAndWaitedForUntilItEnds) {
  const std::wstring spaced = L"D:\\Program Data\\MoriVane\\MoriVane-run\\AccessProbe.exe";
  const struct {
    bool media;
    std::wstring programData;
    std::wstring commandLine;
  } cases[] = {
      {false, L"C:\\ProgramData", kProbe + L" "},
      {true, L"C:\\ProgramData", kProbe + L" "},
      {false, L"D:\\Program Data", spaced + L" "},
      {true, L"D:\\Program Data", spaced + L" "},
  };
  ServeAll();
  MediaHoldsAll();
  system.directories.insert(L"D:\\Program Data");
  for (const auto& c : cases) {
    system.programData = c.programData;
    system.log.clear();
    const std::wstring answer =
        c.programData + L"\\MoriVane\\MoriVane-run\\MoriVane-run\\MoriVane\\AccessProbe.txt";
    CRuntime runtime(http, worker->Job());
    if (c.media) {
      // The media flow sets the mode; a present Access ends it after the probe.
      accessInstalled = true;
      runtime.InstallFromMedia();
    } else {
      runtime.IsAccessReportedByProbe();
    }
    std::vector<std::wstring> started;
    for (const std::wstring& entry : system.log)
      if (entry.rfind(L"CreateProcess ", 0) == 0 || entry.rfind(L"Sleep", 0) == 0 ||
          entry.rfind(L"Wait", 0) == 0 || entry == L"OpenRead " + answer)
        started.push_back(entry);
    EXPECT_EQ(started, (std::vector<std::wstring>{L"CreateProcess " + c.commandLine, L"Sleep 1500",
                                                  L"Wait 100", L"Wait 100", L"Wait 100",
                                                  L"Wait 100", L"OpenRead " + answer}));
    // The command line does not decide which program starts.
    ASSERT_FALSE(system.processStarts.empty());
    EXPECT_EQ(system.processStarts.back().application,
              c.programData + L"\\MoriVane\\MoriVane-run\\AccessProbe.exe");
  }
}

// A program of that name in the current directory (where a user may have put
// one) is never run; the downloaded one lives and goes with the run's folder.
TEST_F(RuntimeTest, ServerProbeIsDownloadedAnewIntoTheRunFolderOnEveryCheck) {
  ServeAll();
  system.AddFile(L"AccessProbe.exe", "planted");
  {
    CRuntime runtime(http, worker->Job());
    runtime.IsAccessReportedByProbe();
    EXPECT_EQ(system.Content(kProbe), "MZ probe");
    runtime.IsAccessReportedByProbe();
    EXPECT_EQ(Gets(kProbeUrl), 2u);
    EXPECT_EQ(Count(L"Verify " + kProbe), 2u);
    EXPECT_EQ(probeCommands, (std::vector<std::wstring>{kProbe + L" ", kProbe + L" "}));
    EXPECT_EQ(Count(L"CreateRunFolder"), 2u)
        << "one folder (and its temp folder) for the whole run";
  }
  EXPECT_FALSE(system.FileExists(kProbe));
  EXPECT_FALSE(system.DirectoryExists(kRunFolder));
  EXPECT_TRUE(system.runFolders.empty());
  EXPECT_EQ(system.Content(L"AccessProbe.exe"), "planted");
}

// The media's tool is copied into the run's folder (read without following a
// link, the media never written), verified, held while it runs and started
// from there, so that nothing beside it on the media (a DLL) comes into play.
TEST_F(RuntimeTest, MediaProbeIsCopiedIntoTheRunFolderVerifiedAndStartedFromThere) {
  MediaHoldsAll();
  accessInstalled = true;
  std::string running;
  whileProbeRuns = [&] { running = system.Content(kProbe); };
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromMedia();
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"準備中", kAlready}));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(probeCommands, std::vector<std::wstring>{kProbe + L" "});
  EXPECT_EQ(running, "MZ probe");
  EXPECT_EQ(Count(L"Verify " + kProbe), 1u);
  ASSERT_EQ(system.starts.size(), 1u);
  EXPECT_TRUE(system.starts[0].held);
  EXPECT_EQ(Count(L"OpenFolder " + MediaFile(L"").substr(0, MediaFile(L"").size() - 1)), 1u);
  EXPECT_EQ(Count(L"OpenRead " + MediaFile(L"AccessProbe.exe")), 1u);
  EXPECT_EQ(system.Content(MediaFile(L"AccessProbe.exe")), "MZ probe");
  for (const std::wstring& entry : system.log)
    if (entry.find(MediaFile(L"")) != std::wstring::npos) {
      EXPECT_EQ(entry.rfind(L"OpenRead ", 0), 0u) << entry;
    }
}

// A link or a file with a second name on the media is not read: the tool
// counts as missing there, and fails to start as it did.
TEST_F(RuntimeTest, MediaProbeBehindALinkOrASecondNameIsNotCopied) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "second name");
    MediaHoldsAll();
    system.fileLinks.clear();
    system.secondNames.clear();
    (link ? system.fileLinks : system.secondNames).insert(MediaFile(L"AccessProbe.exe"));
    row->history.resize(1);
    CRuntime runtime(http, worker->Job());
    runtime.InstallFromMedia();
    EXPECT_TRUE(probeCommands.empty());
    EXPECT_EQ(Count(L"CreateFile " + kProbe), 0u);
    ASSERT_GE(Texts().size(), 3u);
    EXPECT_EQ(Texts()[1], L"システム エラー 2。\r\n");
    EXPECT_EQ(system.Content(MediaFile(L"AccessProbe.exe")), "MZ probe");
  }
}

// Not run, and said so; then the answer file decides as for a tool that
// cannot start (an earlier answer stands, none here).
TEST_F(RuntimeTest, MediaProbeThatDoesNotVerifyIsNotRun) {
  MediaHoldsAll();
  MarkUnsigned(kProbe);
  accessInstalled = true;
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromMedia();
  EXPECT_TRUE(probeCommands.empty());
  EXPECT_EQ(Count(L"CreateProcess " + kProbe), 0u);
  const std::wstring notRun = L"AccessProbe.exe の署名を確認できないため、実行しませんでした。";
  EXPECT_EQ(Texts(),
            (std::vector<std::wstring>{L"準備中", notRun, kProbeFailed, L"インストール中", notRun,
                                       kProbeFailed, L"失敗の為、リトライ　インストール中...",
                                       notRun, kProbeFailed, L"インストールされませんでした"}));
  EXPECT_EQ(installerRuns.size(), 2u) << "the flow goes on";
  EXPECT_FALSE(system.FileExists(kProbe));
  EXPECT_EQ(system.Content(MediaFile(L"AccessProbe.exe")), "MZ probe");
}

// A tool that cannot start leaves the system's text; then the result file decides.
TEST_F(RuntimeTest, ProbeThatCannotStartShowsTheSystemTextThenTheFileDecides) {
  const struct {
    const char* leftOver;  // result file of an earlier run, nullptr: none
    std::vector<std::wstring> texts;
    bool present;
  } cases[] = {
      {nullptr, {L"システム エラー 2。\r\n", kProbeFailed}, false},
      {"true\r\n", {L"システム エラー 2。\r\n", kAlready}, true},
  };
  for (const auto& c : cases) {
    row->history.resize(1);
    system.log.clear();
    system.files.erase(kResultFile);
    if (c.leftOver) system.AddFile(kResultFile, c.leftOver);
    CRuntime runtime(http, worker->Job());  // nothing served: the download fails
    EXPECT_EQ(runtime.IsAccessReportedByProbe(), c.present);
    EXPECT_EQ(Texts(), c.texts);
    EXPECT_EQ(Count(L"CreateProcess " + kProbe + L" "), 1u);
  }
}

TEST_F(RuntimeTest, StartFailureShowsTheSystemTextAsWritten) {
  system.onCreateProcess = [](const os::ProcessStart&, uint32_t& error) {
    error = 193;
    return std::unique_ptr<os::Process>();
  };
  CRuntime runtime(http, worker->Job());
  EXPECT_FALSE(runtime.StartProcessAndWait(L"C:\\x.exe", L"", true));
  EXPECT_EQ(Row(), L"システム エラー 193。\r\n");
  EXPECT_EQ(Count(L"Sleep"), 0u);
}

TEST_F(RuntimeTest, ProbeThatFailsItsSignatureIsDeletedAndNeverStarted) {
  ServeAll();
  MarkUnsigned(kProbe);
  system.AddFile(kResultFile, "false\r\n");
  CRuntime runtime(http, worker->Job());
  EXPECT_FALSE(runtime.IsAccessReportedByProbe());
  EXPECT_TRUE(probeCommands.empty());
  EXPECT_FALSE(system.FileExists(kProbe));
  // Exactly as after a failed download: the start fails for want of the file.
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"システム エラー 2。\r\n"}));
}

TEST_F(RuntimeTest, UnverifiedProbeThatCannotBeDeletedIsNotStarted) {
  ServeAll();
  MarkUnsigned(kProbe);
  system.lockedFiles.insert(kProbe);
  system.AddFile(kProbe, "held open");
  CRuntime runtime(http, worker->Job());
  EXPECT_FALSE(runtime.IsAccessReportedByProbe());
  EXPECT_EQ(Count(L"CreateProcess"), 0u);
  EXPECT_EQ(Row(), kProbeFailed);
}

TEST_F(RuntimeTest, TempFolderAlwaysEndsInABackslash) {
  const struct {
    std::optional<std::wstring> system;
    std::wstring folder;
  } cases[] = {
      {L"C:\\Temp\\", L"C:\\Temp\\"},
      {L"C:\\Users\\田中\\AppData\\Local\\Temp", L"C:\\Users\\田中\\AppData\\Local\\Temp\\"},
      {L"", L""},
      {std::nullopt, L""},
  };
  for (const auto& c : cases) {
    system.tempPath = c.system;
    EXPECT_EQ(GetTempFolder(), c.folder);
  }
}

// Without a temp folder an earlier answer is looked up in the current
// directory's "MoriVane"; programs still go to and run from the run's folder
// in ProgramData, with their own temp folder there, never the current
// directory.
TEST_F(RuntimeTest, WithoutTempFolderAnEarlierAnswerIsLookedUpInTheCurrentDirectory) {
  http.Serve(kRuntimeUrl + kX64, "MZ x64");  // no probe: none can start
  system.tempPath = std::nullopt;
  system.directories.insert(L"C:\\Setup");
  system.directories.insert(L"C:\\Setup\\MoriVane");
  system.AddFile(L"C:\\Setup\\MoriVane\\AccessProbe.txt", "true\r\n");
  CRuntime runtime(http, worker->Job());
  EXPECT_TRUE(runtime.IsAccessReportedByProbe());
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"システム エラー 2。\r\n", kAlready}));
  EXPECT_TRUE(probeCommands.empty());
  EXPECT_TRUE(runtime.DownloadAndRunInstaller(http, kRuntimeUrl, kX64));
  ASSERT_EQ(installerRuns.size(), 1u);
  EXPECT_EQ(installerRuns[0].application, kRunFolder + L"\\" + kX64);
  EXPECT_EQ(installerRuns[0].currentDirectory, kRunFolder);
  EXPECT_NE(std::find(installerRuns[0].environment.begin(), installerRuns[0].environment.end(),
                      L"TEMP=" + kProgramTemp),
            installerRuns[0].environment.end());
  EXPECT_FALSE(system.FileExists(L"AccessProbe.exe") || system.FileExists(kX64));
  EXPECT_FALSE(system.FileExists(L"C:\\Setup\\AccessProbe.exe") ||
               system.FileExists(L"C:\\Setup\\" + kX64));
}

}  // namespace
}  // namespace runtime_test
