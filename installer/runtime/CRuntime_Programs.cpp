#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "installer/folders/LockRetry.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallJob.h"
#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntime.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "installer/runtime/Common.h"
#include "installer/runtime/ProgramEnvironment.h"
#include "installer/runtime/Publishers.h"
#include "os/System.h"

namespace texts = runtime_texts;

namespace {
// ERROR_SUCCESS_REBOOT_REQUIRED, as Windows Installer packages end.
constexpr uint32_t kRestartRequired = 3010;
}  // namespace

os::ProcessStart CRuntime::StartOf(const std::wstring& program, const std::wstring& commandLine,
                                   int show) {
  os::System& system = os::Sys();
  os::ProcessStart start;
  start.application = program;
  start.commandLine = commandLine;
  start.currentDirectory = ProgramFolder_ ? ProgramFolder_->Path() : std::wstring();
  start.environment = ProgramEnvironment(system.Machine(), system.NativeArchitecture(),
                                         ProgramTemp_ ? ProgramTemp_->Path() : std::wstring());
  start.show = show;
  return start;
}

std::unique_ptr<os::Process> CRuntime::Start(const os::ProcessStart& start, uint32_t& error) {
  return lock_retry::RetryWhile([&] { return os::Sys().CreateProcess(start, error); },
                                [&](const std::unique_ptr<os::Process>& started) {
                                  return !started && lock_retry::IsTransient(error);
                                });
}

bool CRuntime::StartProcessAndWait(const std::wstring& path, const std::wstring& arguments,
                                   bool wait) {
  os::System& system = os::Sys();
  uint32_t error = 0;
  // The path unquoted, as the probe has always been given it: the application
  // name, not the command line, decides which program starts.
  const std::unique_ptr<os::Process> process =
      Start(StartOf(path, path + L" " + arguments, 5 /* SW_SHOW */), error);
  if (!process) {
    install_log::Program(L"start " + path, false, error, std::nullopt);
    Job_.SetStatus(rows::kRuntime, system.SystemMessage(error));
    return false;
  }
  if (wait) {
    system.Sleep(1500);
    while (process->Wait(100) == os::Process::WaitResult::TimedOut) {
    }
  }
  install_log::Program(L"start " + path, true, 0, wait ? process->ExitCode() : std::nullopt);
  return true;
}

bool CRuntime::DownloadAndRunInstaller(net::HttpClient& http, const std::wstring& folderUrl,
                                       const std::wstring& fileName) {
  uint32_t error = 0;
  // Nowhere safe to put it: as if the download had failed.
  if (os::Folder* folder = ProgramFolder(error)) {
    const std::wstring destination = folder->Path() + L"\\" + fileName;
    FetchFile(http, folderUrl + fileName, *folder, fileName);
    // A stop may have ended the download itself: no failure to report.
    if (Job_.StopRequested()) {
      folder->Remove(fileName);
      return false;
    }
    if (folder->Inspect(fileName)) {
      // Held from the check until the installer has ended, so that nobody can
      // swap the file in between; let go before deleting, which the hold blocks.
      if (std::unique_ptr<os::HeldFile> held = HoldIfSignedBy(destination, kRuntimePublisher)) {
        RunInstaller(destination);
        held.reset();
        folder->Remove(fileName);
        return true;
      }
      // Not what the server is meant to hold: treated as never downloaded.
      folder->Remove(fileName);
    }
  }
  Job_.SetStatus(rows::kRuntime, fileName + texts::kDownloadFailed);
  return false;
}

bool CRuntime::CopyFromMedia(os::Folder& folder, const std::wstring& fileName) {
  os::System& system = os::Sys();
  folder.Remove(fileName);
  const std::wstring media = system.FullPath(MediaDir_);
  try {
    // Read without following a link; the media itself is never changed.
    const std::unique_ptr<os::ReadableFile> source = system.OpenFolder(media)->OpenRead(fileName);
    CopyContent(*source, *folder.CreateFile(fileName));
    install_log::Step(L"program " + media + fileName + L" -> " + folder.Path() + L"\\" + fileName +
                      L": copied");
    return true;
  } catch (const os::Error& e) {
    install_log::Step(media + fileName + L": " + install_log::OneLine(e.Message()));
    folder.Remove(fileName);
    return false;
  }
}

void CRuntime::RunMediaInstaller(const std::wstring& fileName) {
  uint32_t error = 0;
  os::Folder* folder = ProgramFolder(error);
  // Not run, as when the media lacks it: the presence check that follows tells.
  if (!folder || !CopyFromMedia(*folder, fileName)) return;
  const std::wstring path = folder->Path() + L"\\" + fileName;
  if (std::unique_ptr<os::HeldFile> held = HoldIfSignedBy(path, kRuntimePublisher)) {
    RunInstaller(path);
  } else {
    Job_.SetStatus(rows::kRuntime, fileName + texts::kNotVerified);
  }
  folder->Remove(fileName);
}

bool CRuntime::RunInstaller(const std::wstring& path) {
  const std::wstring what = L"run " + path + texts::kInstallerParameters;
  // Never through the shell: an elevated ShellExecuteEx reads the user's own
  // file associations, which can name another program for ".exe".
  uint32_t error = 0;
  const std::unique_ptr<os::Process> process = Start(
      StartOf(path, L"\"" + path + L"\"" + texts::kInstallerParameters, 1 /* SW_SHOWNORMAL */),
      error);
  if (!process) {
    install_log::Program(what, false, error, std::nullopt);
    return false;
  }
  // The exit code says nothing that the next presence check does not; only
  // the log shows it, and a restart asked for is passed on to a script.
  process->Wait(UINT32_MAX);
  const std::optional<uint32_t> exitCode = process->ExitCode();
  install_log::Program(what, true, 0, exitCode);
  if (exitCode == kRestartRequired) {
    install_log::Step(L"the runtime installer asks for a restart; none is made");
    Job_.NoteRestartRequested();
  }
  return true;
}
