#include "installer/wizard/TInstallerForm.h"
#include "os/System.h"

std::wstring TInstallerForm::GetCommonDesktopFolder() {
  const std::optional<std::wstring> folder = os::Sys().CommonDesktopFolder();
  // An empty name is none: "\\" would be the current drive's root.
  if (!folder || folder->empty()) return std::wstring();
  std::wstring path = *folder;
  if (path.back() != L'\\') path += L'\\';
  return path;
}
