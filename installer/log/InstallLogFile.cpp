#include "installer/log/InstallLogFile.h"

#include "installer/folders/DataFolder.h"
#include "installer/log/InstallLog.h"
#include "os/FolderLog.h"
#include "os/System.h"
#include "os/Text.h"

namespace install_log {

LogFile::LogFile() = default;
LogFile::~LogFile() = default;

bool LogFile::Keep(const std::string& text) noexcept {
  // A user who keeps asking the first pages' questions cannot make the
  // program hold more than a log file would.
  if (cut_ || run_.size() + text.size() > kCap) {
    cut_ = true;
    return false;
  }
  try {
    run_ += text;
    return true;
  } catch (...) {
    cut_ = true;
    return false;
  }
}

bool LogFile::Append(const std::string& text) noexcept {
  const std::lock_guard lock(lock_);
  const bool kept = Keep(text);
  if (started_) return file_ && file_->Append(text);
  return kept;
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
    // No folder of ours: no log file.
  }
  if (file_ && !run_.empty()) file_->Append(run_);
  try {
    const os::LocalTime now = os::Sys().Now();
    for (const std::wstring& step : steps) {
      const std::string line = os::ToUtf8(StepLine(now, step) + L"\r\n");
      Keep(line);
      if (file_) file_->Append(line);
    }
  } catch (...) {
    // Lines that cannot be written are lost.
  }
}

std::wstring LogFile::Path() const {
  const std::lock_guard lock(lock_);
  return file_ ? file_->Path() : std::wstring();
}

std::string LogFile::RunText() const {
  const std::lock_guard lock(lock_);
  if (!cut_) return run_;
  return run_ + "(the later lines of this run are in " + os::ToUtf8(kFileName) + " only)\r\n";
}

}  // namespace install_log
