#include "os/FolderLog.h"

namespace os {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool MayWrite(const EntryInfo& info) {
  return !info.directory && !info.link && info.names == 1 && !info.readOnly;
}

}  // namespace

FolderLog::FolderLog(std::unique_ptr<Folder> folder, std::wstring name, uint64_t cap)
    : folder_(std::move(folder)), name_(std::move(name)), cap_(cap) {}

bool FolderLog::Append(const std::string& text) noexcept {
  try {
    // Looked at before anything is done to it: a file that may not be written
    // is not moved aside either. Opening checks again.
    const std::optional<EntryInfo> info = folder_->Inspect(name_);
    if (info && !MayWrite(*info)) return false;
    if (info && info->size > 0 && info->size + text.size() > cap_)
      folder_->Rename(name_, name_ + L".1", true);
    uint64_t size = 0;
    const std::unique_ptr<WritableFile> file = folder_->OpenAppend(name_, size);
    const std::string bytes = size == 0 ? kByteOrderMark + text : text;
    file->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Only here does a write that did not reach the disk show.
    file->FlushAndClose();
    return true;
  } catch (...) {
    return false;
  }
}

std::wstring FolderLog::Path() const {
  const std::wstring folder = folder_->Path();
  return folder.empty() ? std::wstring() : folder + L"\\" + name_;
}

}  // namespace os
