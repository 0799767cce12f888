#include "os/win32/Windows.h"
// (the Windows headers first)
#include "os/win32/Win32System.h"

namespace os {
namespace {

// A run folder made in its parent held (Folder::CreateRunFolder), as the
// runtime stage takes it.
class HeldRunFolder : public RunFolder {
 public:
  explicit HeldRunFolder(std::unique_ptr<Folder> folder)
      : folder_(std::move(folder)), path_(folder_->Path()) {}
  const std::wstring& Path() const override { return path_; }

 private:
  std::unique_ptr<Folder> folder_;
  std::wstring path_;
};

}  // namespace

std::unique_ptr<RunFolder> Win32System::CreateRunFolder(const std::wstring& parent,
                                                        uint32_t& error) {
  try {
    auto folder = std::make_unique<HeldRunFolder>(OpenFolder(parent)->CreateRunFolder());
    if (!folder->Path().empty()) return folder;
    error = ERROR_PATH_NOT_FOUND;
  } catch (const Error& e) {
    error = e.Code();
  }
  return nullptr;
}

}  // namespace os
