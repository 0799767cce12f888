#include "installer/log/InstallLogFile.h"

#include "installer/folders/DataFolder.h"
#include "installer/log/InstallLog.h"
#include "os/FolderLog.h"
#include "os/System.h"
#include "os/Text.h"

namespace install_log {

LogFile::LogFile() = default;
LogFile::~LogFile() = default;

bool LogFile::Append(const std::string& text) noexcept {
  const std::lock_guard lock(lock_);
  if (started_) return file_ && file_->Append(text);
  // The first pages log a few lines; a user who keeps asking them cannot
  // make the program hold more than a log file would.
  if (kept_.size() + text.size() > kCap) return false;
  try {
    kept_ += text;
    return true;
  } catch (...) {
    return false;
  }
}

void LogFile::Start() noexcept {
  const std::lock_guard lock(lock_);
  if (started_) return;
  started_ = true;
  // How the folder came to be: written after what was kept, as the log's
  // first steps of the installation (nothing may be logged meanwhile, as the
  // log is not there yet).
  std::vector<std::wstring> steps;
  try {
    file_ = std::make_unique<os::FolderLog>(OpenDataFolder(steps), kFileName, kCap);
  } catch (...) {
    // No folder of ours: no log.
  }
  if (file_ && !kept_.empty()) file_->Append(kept_);
  std::string().swap(kept_);
  if (!file_) return;
  try {
    const os::LocalTime now = os::Sys().Now();
    for (const std::wstring& step : steps) file_->Append(os::ToUtf8(StepLine(now, step) + L"\r\n"));
  } catch (...) {
    // Lines that cannot be written are lost.
  }
}

std::wstring LogFile::Path() const {
  const std::lock_guard lock(lock_);
  return file_ ? file_->Path() : std::wstring();
}

}  // namespace install_log
