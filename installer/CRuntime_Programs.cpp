#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "installer/CRuntime.h"
#include "installer/CRuntimeTexts.h"
#include "installer/Common.h"
#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/LockRetry.h"
#include "installer/Publishers.h"
#include "installer/SafeReplace.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"
#include "ui/Application.h"

namespace texts = runtime_texts;

bool CRuntime::StartProcessAndWait(const std::wstring& path, const std::wstring& arguments,
                                   bool wait) {
  os::System& system = os::Sys();
  uint32_t error = 0;
  const std::unique_ptr<os::Process> process =
      lock_retry::RetryWhile([&] { return system.CreateProcess(path + L" " + arguments, error); },
                             [&](const std::unique_ptr<os::Process>& started) {
                               return !started && lock_retry::IsTransient(error);
                             });
  if (!process) {
    install_log::Program(L"start " + path, false, error, std::nullopt);
    Worker_.SetStatus(rows::kRuntime, system.SystemMessage(error));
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
    if (Worker_.GetTerminated()) {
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
  Worker_.SetStatus(rows::kRuntime, fileName + texts::kDownloadFailed);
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
    Worker_.SetStatus(rows::kRuntime, fileName + texts::kNotVerified);
  }
  folder->Remove(fileName);
}

bool CRuntime::RunInstaller(const std::wstring& path) {
  os::ShellStart start;
  start.file = path;
  start.parameters = texts::kInstallerParameters;
  start.ownerWindow = ui::Application ? ui::Application->Handle() : nullptr;
  start.show = 1;  // SW_SHOWNORMAL
  // A missing installer must not stop the stage behind the shell's error box:
  // the presence check that follows tells the outcome.
  start.errorUi = false;
  const os::ShellStartResult result = lock_retry::RetryWhile(
      [&] { return os::Sys().ShellExecute(start); },
      [](const os::ShellStartResult& tried) {
        constexpr intptr_t kAccessDenied = 5;  // SE_ERR_ACCESSDENIED
        constexpr intptr_t kShare = 26;        // SE_ERR_SHARE
        return !tried.succeeded && (tried.instApp == kAccessDenied || tried.instApp == kShare);
      });
  const std::wstring what = L"run " + path + start.parameters;
  if (!result.succeeded || result.instApp <= 32) {
    install_log::Program(what, false, static_cast<uint32_t>(result.instApp), std::nullopt);
    return false;
  }
  // The exit code says nothing that the next presence check does not; only
  // the log shows it.
  if (result.process) result.process->Wait(UINT32_MAX);
  install_log::Program(what, true, 0, result.process ? result.process->ExitCode() : std::nullopt);
  return true;
}
