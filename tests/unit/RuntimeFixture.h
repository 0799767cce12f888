#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "installer/job/TThreadAppData.h"
#include "installer/runtime/CRuntime.h"
#include "installer/runtime/Publishers.h"
#include "installer/wizard/WizardFrontEnd.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeSystem.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/headless/HeadlessPlatform.h"

namespace runtime_test {

inline const std::wstring kX86 = L"AccessRuntime_x86_ja-jp.exe";
inline const std::wstring kX64 = L"AccessRuntime_x64_ja-jp.exe";
inline const std::wstring kRuntimeUrl = std::wstring(MORIVANE_SERVER) + L"/morivane/_Runtime/";
inline const std::wstring kProbeUrl = kRuntimeUrl + L"AccessProbe.exe";
// The folder of a run's programs, as the fake names it, and the probe in it.
inline const std::wstring kDataFolder = L"C:\\ProgramData\\MoriVane";
inline const std::wstring kRunFolder = kDataFolder + L"\\MoriVane-run";
inline const std::wstring kProbe = kRunFolder + L"\\AccessProbe.exe";
// The programs' own temp folder inside the run folder, and the answers that
// the probe leaves there.
inline const std::wstring kProgramTemp = kRunFolder + L"\\MoriVane-run";
inline const std::wstring kAnswerFile = kProgramTemp + L"\\MoriVane\\AccessProbe.txt";
inline const std::wstring kRunBitnessFile = kProgramTemp + L"\\MoriVane\\OfficeBitness.txt";
// The same names in the user's temp folder.
inline const std::wstring kResultFile = L"C:\\Temp\\MoriVane\\AccessProbe.txt";
inline const std::wstring kBitnessFile = L"C:\\Temp\\MoriVane\\OfficeBitness.txt";
inline const std::wstring kAccess16Key = L"Software\\Microsoft\\Office\\16.0\\Access";

// A headless platform whose application window has a recognisable handle.
class HandlePlatform : public ui::HeadlessPlatform {
 public:
  void* Handle() override { return &handle; }
  int handle = 0;
};

// A started program: it runs for a few waits of 100 ms, then has ended.
class FakeProcess : public os::Process {
 public:
  FakeProcess(std::vector<std::wstring>& log, int runningWaits,
              std::optional<uint32_t> exitCode = std::nullopt)
      : log_(log), runningWaits_(runningWaits), exitCode_(exitCode) {}
  WaitResult Wait(uint32_t milliseconds) override {
    log_.push_back(L"Wait " + std::to_wstring(milliseconds));
    if (milliseconds != UINT32_MAX && runningWaits_-- > 0) return WaitResult::TimedOut;
    ended_ = true;
    return WaitResult::Ended;
  }
  std::optional<uint32_t> ExitCode() override { return ended_ ? exitCode_ : std::nullopt; }

 private:
  std::vector<std::wstring>& log_;
  int runningWaits_;
  std::optional<uint32_t> exitCode_;
  bool ended_ = false;
};

// Records every text that the row "Runtime" shows, in order.
class RowRecorder : public ui::Peer {
 public:
  explicit RowRecorder(ui::TValueListEditor& editor) : editor_(editor) {}
  void Changed(ui::Property) override {
    for (const std::wstring& line : editor_.Strings())
      if (ui::TValueListEditor::NameOf(line) == L"Runtime") {
        history.push_back(ui::TValueListEditor::ValueOf(line));
        if (onStatus) onStatus(history.back());
      }
  }
  std::vector<std::wstring> history;
  std::function<void(const std::wstring&)> onStatus;

 private:
  ui::TValueListEditor& editor_;
};

// A machine with a download server, a probe tool and runtime installers that
// behave as the test says. Flows run on the test's (UI) thread, so every
// status hand-off runs at once.
class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() : scoped(system) {
    auto owned = std::make_unique<HandlePlatform>();
    platform = owned.get();
    app = std::make_unique<ui::TApplication>(std::move(owned));
    app->Initialize();
    auto recorder = std::make_unique<RowRecorder>(editor);
    row = recorder.get();
    editor.SetPeer(std::move(recorder));
    worker = std::make_unique<TThreadAppData>(http, frontEnd);
    worker->AddStatusRow(L"Runtime=待機");

    system.directories = {L"C:\\Temp", L"C:\\Temp\\MoriVane", L"Data", L"C:\\ProgramData"};
    system.onCreateProcess = [this](const os::ProcessStart& start, uint32_t& error) {
      return BaseName(start.application) == L"AccessProbe.exe" ? StartProbe(start, error)
                                                               : RunInstaller(start, error);
    };
    system.onVerify = [this](const std::wstring& path) { return !unsigned_.count(path); };
    system.defaultSigner = kRuntimePublisher;
  }
  ~RuntimeTest() override { editor.SetPeer(nullptr); }

  // The server holds the probe tool and both installers.
  void ServeAll() {
    http.Serve(kProbeUrl, "MZ probe");
    http.Serve(kRuntimeUrl + kX86, "MZ x86");
    http.Serve(kRuntimeUrl + kX64, "MZ x64");
  }
  // A file in the media's Data folder (in the current directory), by its full path.
  std::wstring MediaFile(const std::wstring& name) { return system.FullPath(L"Data\\" + name); }
  // The media's Data folder holds the probe tool and both installers.
  void MediaHoldsAll() {
    system.directories.insert(system.FullPath(L"Data"));
    system.AddFile(MediaFile(L"AccessProbe.exe"), "MZ probe");
    system.AddFile(MediaFile(kX86), "MZ x86");
    system.AddFile(MediaFile(kX64), "MZ x64");
  }
  // A file in a temp folder's "MoriVane" written now.
  void WriteNow(const std::wstring& path, const std::string& content) {
    system.directories.insert(path.substr(0, path.rfind(L'\\')));
    system.AddFile(path, content);
    system.lastWrites[path] = system.fileTimeNow;
  }
  void MarkUnsigned(const std::wstring& path) { unsigned_.insert(path); }

  // A new worker without a stop request, the row kept.
  void FreshWorker() { worker = std::make_unique<TThreadAppData>(http, frontEnd); }

  std::wstring Row() const { return row->history.empty() ? L"" : row->history.back(); }
  // The history after the initial "待機".
  std::vector<std::wstring> Texts() const {
    return std::vector<std::wstring>(row->history.begin() + 1, row->history.end());
  }
  size_t Count(const std::wstring& prefix) const {
    size_t n = 0;
    for (const std::wstring& entry : system.log)
      if (entry.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  size_t Gets(const std::wstring& url) const {
    size_t n = 0;
    for (const auto& request : http.requests)
      if (request.method == L"GET" && request.url == url) ++n;
    return n;
  }

  // What the machine does.
  bool accessInstalled = false;
  bool probeWritesResult = true;
  std::optional<uint32_t> installerExitCode;
  std::set<std::wstring> installingFiles;  // installer file names that install Access
  std::function<void()> whileProbeRuns;
  std::function<void(const os::ProcessStart&)> whileInstallerRuns;
  std::vector<std::wstring> probeCommands;      // command lines of probe runs that started
  std::vector<os::ProcessStart> installerRuns;  // installer starts that found their file
  std::vector<std::wstring> rowWhileInstalling;

  FakeSystem system;
  ScopedSystem scoped;
  FakeHttpClient http;
  HandlePlatform* platform;
  std::unique_ptr<ui::TApplication> app;
  ui::TValueListEditor editor{nullptr, L"ValueListEditor1"};
  WizardFrontEnd frontEnd{editor};
  RowRecorder* row;
  std::unique_ptr<TThreadAppData> worker;

 private:
  static std::wstring BaseName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
  }

  // The value of a variable in a start's environment; empty when it has none.
  static std::wstring Variable(const os::ProcessStart& start, const std::wstring& name) {
    for (const std::wstring& entry : start.environment)
      if (entry.rfind(name + L"=", 0) == 0) return entry.substr(name.size() + 1);
    return std::wstring();
  }

  // Found only by its full path in this run's folder, as CreateProcessW
  // finds an application name; it answers in its TEMP's "MoriVane".
  std::unique_ptr<os::Process> StartProbe(const os::ProcessStart& start, uint32_t& error) {
    const std::wstring& program = start.application;
    const std::wstring& line = start.commandLine;
    if (line.empty() || line.back() != L' ' ||
        !system.runFolders.count(
            program.substr(0, program.size() - BaseName(program).size() - 1)) ||
        !system.FileExists(program)) {
      error = 2;
      return nullptr;
    }
    probeCommands.push_back(line);
    const std::wstring temp = Variable(start, L"TEMP");
    if (probeWritesResult && !temp.empty()) {
      system.directories.insert(temp + L"\\MoriVane");
      WriteNow(temp + L"\\MoriVane\\AccessProbe.txt", accessInstalled ? "true\r\n" : "false\r\n");
    }
    if (whileProbeRuns) whileProbeRuns();
    return std::make_unique<FakeProcess>(system.log, 3);
  }

  std::unique_ptr<os::Process> RunInstaller(const os::ProcessStart& start, uint32_t& error) {
    if (!system.FileExists(start.application)) {
      error = 2;
      return nullptr;
    }
    installerRuns.push_back(start);
    rowWhileInstalling.push_back(Row());
    if (installingFiles.count(BaseName(start.application))) {
      accessInstalled = true;
      system.registryKeys.insert(kAccess16Key);
    }
    if (whileInstallerRuns) whileInstallerRuns(start);
    return std::make_unique<FakeProcess>(system.log, 0, installerExitCode);
  }

  std::set<std::wstring> unsigned_;
};

}  // namespace runtime_test
