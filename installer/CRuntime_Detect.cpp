#include <memory>
#include <vector>

#include "installer/CRuntime.h"
#include "installer/CRuntimeTexts.h"
#include "installer/Common.h"
#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/Publishers.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"
#include "os/Text.h"

namespace texts = runtime_texts;

namespace {

// The tool's full path, so that the system's program search (which looks
// beside the running installer first) cannot start another file of that name.
std::wstring ProgramCommand(const std::wstring& path) {
  std::wstring full = os::Sys().FullPath(path);
  if (full.empty()) full = L".\\" + path;
  if (full.find(L' ') != std::wstring::npos) return L"\"" + full + L"\"";
  return full;
}

}  // namespace

bool CRuntime::IsWindows64() {
  return os::Sys().NativeArchitecture() == os::kArchitectureAmd64;
}

bool CRuntime::IsAccessInRegistry() {
  for (const wchar_t* key :
       {L"Software\\Microsoft\\Office\\14.0\\Access", L"Software\\Microsoft\\Office\\15.0\\Access",
        L"Software\\Microsoft\\Office\\16.0\\Access"}) {
    if (os::Sys().LocalMachineKeyOpens(key)) {
      install_log::Step(L"registry: HKEY_LOCAL_MACHINE\\" + std::wstring(key) + L" found");
      return true;
    }
  }
  install_log::Step(L"registry: no Access key found");
  return false;
}

bool CRuntime::IsAccessReportedByProbe() {
  os::System& system = os::Sys();
  const std::wstring resultFile = GetTempFolder() + texts::kProbeResultFile;
  std::wstring tool;
  bool startable = true;
  // Held from the check until the tool has ended, so that nobody can swap
  // the file in between.
  std::unique_ptr<os::HeldFile> held;
  if (LocalMode_) {
    tool = MediaDir_ + texts::kProbeTool;
  } else {
    uint32_t error = 0;
    const std::wstring folder = DownloadFolder(error);
    if (folder.empty()) {
      // Nowhere safe to put it: it fails to start, with the folder's reason.
      Worker_.SetStatus(rows::kRuntime, system.SystemMessage(error));
      startable = false;
    } else {
      tool = folder + texts::kProbeTool;
      FetchFile(Http_, RuntimeUrl_ + texts::kProbeTool, tool);
    }
    if (Worker_.GetTerminated()) return false;
    if (startable && system.FileExists(tool)) {
      held = HoldIfSignedBy(tool, kProbePublisher);
      if (!held) {
        system.RemoveFile(tool);
        // Gone, it fails to start like a failed download; a file that could
        // not be deleted is never started.
        startable = !system.FileExists(tool);
      }
    }
  }
  // Only the answer of the tool about to run counts, never one left by an
  // earlier run; one that cannot be removed is no answer.
  const bool stale = held && !system.RemoveFile(resultFile) && system.FileExists(resultFile);
  if (startable) StartProcessAndWait(ProgramCommand(tool), L"", true);
  held.reset();
  if (Worker_.GetTerminated()) return false;

  if (stale || !system.FileExists(resultFile)) {
    Worker_.SetStatus(rows::kRuntime, texts::kProbeFailed);
    return false;
  }
  std::vector<std::wstring> lines;
  try {
    lines = os::ReadLines(system, resultFile, kAnswerFileLimit);
  } catch (const os::Error&) {
    // Unreadable (held open by another program) or too large: no answer.
    lines.clear();
  }
  install_log::Step(L"probe result: " + os::DecimalText(static_cast<int64_t>(lines.size())) +
                    L" line(s)" + (lines.empty() ? L"" : L", first \"" + lines.front() + L"\""));
  if (lines.size() != 1) {
    Worker_.SetStatus(rows::kRuntime, texts::kProbeFailed);
    return false;
  }
  if (Worker_.GetTerminated()) return false;
  if (lines.front() != L"true") return false;
  Worker_.SetStatus(rows::kRuntime, texts::kAlreadyInstalled);
  return true;
}
