#include "installer/job/MediaSource.h"

#include "installer/job/InstallerTexts.h"

bool IsPlainFolderName(const std::wstring& name) {
  // The system drops trailing dots and spaces from a path's names, so a name
  // of nothing else may end up as "." or "..".
  if (name.find_first_not_of(L". ") == std::wstring::npos) return false;
  for (const wchar_t c : name)
    if (c == L'\\' || c == L'/' || c == L':' || c < 0x20) return false;
  return true;
}

std::wstring MediaAccountFile(const std::wstring& accountCode, const std::wstring& fileName) {
  if (!IsPlainFolderName(accountCode)) return std::wstring();
  return std::wstring(paths::kMediaFolder) + L"\\" + accountCode + L"\\" + fileName;
}
