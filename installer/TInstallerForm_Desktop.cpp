#include "installer/TInstallerForm.h"
#include "os/System.h"

std::wstring TInstallerForm::GetCommonDesktopFolder() {
  const std::optional<std::wstring> folder = os::Sys().CommonDesktopFolder();
  if (!folder) return std::wstring();
  std::wstring path = *folder;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}
