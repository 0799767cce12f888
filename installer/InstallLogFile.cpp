#include "installer/InstallLogFile.h"

#include "installer/DataFolder.h"
#include "installer/InstallLog.h"
#include "os/FolderLog.h"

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
  try {
    file_ = std::make_unique<os::FolderLog>(OpenDataFolder(), kFileName, kCap);
  } catch (...) {
    // No folder of ours: no log.
  }
  if (file_ && !kept_.empty()) file_->Append(kept_);
  std::string().swap(kept_);
}

std::wstring LogFile::Path() const {
  const std::lock_guard lock(lock_);
  return file_ ? file_->Path() : std::wstring();
}

}  // namespace install_log
