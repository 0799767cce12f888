#include <memory>
#include <vector>

#include "installer/job/InstallJob.h"
#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntime.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "installer/runtime/Common.h"
#include "installer/runtime/Publishers.h"
#include "os/System.h"
#include "os/Text.h"

namespace texts = runtime_texts;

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
  uint32_t error = 0;
  os::Folder* folder = ProgramFolder(error);
  const std::wstring name = texts::kProbeTool;
  std::wstring tool;
  if (!folder) {
    // Nowhere safe to run it: it fails to start, with the folder's reason.
    Job_.SetStatus(rows::kRuntime, system.SystemMessage(error));
  } else {
    tool = folder->Path() + L"\\" + name;
    // A copy that is missing fails to start as a failed download does.
    if (LocalMode_)
      CopyFromMedia(*folder, name);
    else
      FetchFile(Http_, RuntimeUrl_ + name, *folder, name);
  }
  if (!LocalMode_ && Job_.StopRequested()) return false;
  bool startable = folder != nullptr;
  // Held from the check until the tool has ended, so that nobody can swap
  // the file in between.
  std::unique_ptr<os::HeldFile> held;
  if (folder && folder->Inspect(name)) {
    held = HoldIfSignedBy(tool, kProbePublisher);
    if (!held) {
      folder->Remove(name);
      if (LocalMode_) {
        Job_.SetStatus(rows::kRuntime, name + texts::kNotVerified);
        startable = false;
      } else {
        // Gone, it fails to start like a failed download; a file that could
        // not be deleted is never started.
        startable = !folder->Inspect(name);
      }
    }
  }
  // The answer file is never deleted (its name may lead anywhere): only one
  // written since this tool started is its answer, not one of an earlier
  // check of this run.
  std::optional<uint64_t> notBefore;
  if (startable) {
    const uint64_t now = system.SystemTimeNow();
    if (StartProcessAndWait(tool, L"", true))
      notBefore = now > kFileTimeSlack ? now - kFileTimeSlack : 0;
  }
  held.reset();
  if (Job_.StopRequested()) return false;

  // The tool that ran answers in the run's temp folder; only when none could
  // run does an answer that an earlier one left in the user's count.
  const std::optional<std::vector<std::wstring>> lines =
      notBefore ? ReadAnswerFile(*ProgramTemp_, texts::kProbeResultFile, notBefore)
                : ReadAnswerFile(texts::kProbeResultFile, std::nullopt);
  install_log::Step(L"probe result: " +
                    (lines ? os::DecimalText(static_cast<int64_t>(lines->size())) + L" line(s)" +
                                 (lines->empty() ? L"" : L", first \"" + lines->front() + L"\"")
                           : std::wstring(L"no answer")));
  if (!lines || lines->size() != 1) {
    Job_.SetStatus(rows::kRuntime, texts::kProbeFailed);
    return false;
  }
  if (Job_.StopRequested()) return false;
  if (lines->front() != L"true") return false;
  Job_.SetStatus(rows::kRuntime, texts::kAlreadyInstalled);
  return true;
}
