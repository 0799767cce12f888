/*
 * Turns a finished job into one exit code. A stop outranks everything, then failure, then a
 * restart request, so a restart is reported only when every row ended well.
 */
#include "installer/unattended/UnattendedExitCode.h"

#include <string>

#include "installer/job/InstallJob.h"
#include "installer/job/StatusTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "installer/unattended/ExitCodes.h"
#include "ui/Controls.h"

namespace {

bool EndedWell(const std::wstring& text) {
  for (const wchar_t* good : {status::kDone, status::kUpdated, status::kSkipped,
                              runtime_texts::kDone, runtime_texts::kAlreadyInstalled}) {
    if (text == good) return true;
  }
  return false;
}

}  // namespace

int UnattendedExitCode(const InstallJob& job, bool stopped, bool errorTold) {
  if (stopped) return exit_code::kStopped;
  // A job without rows did nothing that could be shown to have ended well, so it counts as failed.
  bool failed = errorTold || job.Rows().empty();
  for (const std::wstring& line : job.Rows()) {
    if (EndedWell(ui::TValueListEditor::ValueOf(line))) continue;
    install_log::Step(L"not ended well: " + line);
    // The loop goes on after a bad row so that the log names each of them.
    failed = true;
  }
  if (failed) return exit_code::kFailed;
  return job.RestartRequested() ? exit_code::kRestartNeeded : exit_code::kSuccess;
}
