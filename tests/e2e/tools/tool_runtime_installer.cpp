// Stand-in for the Access Runtime installers in the Wine tests; copied under
// the installers' names.
//
// Every run appends its program path and its arguments (tab-separated) to
// installer-runs.txt, and what it was given to starts.txt, in the test's
// record folder (see StandIn.h). When the marker works-<own file name> exists
// there, it "installs": it writes installed-<own file name> there, which the
// probe stand-in reads, and creates the key HKLM\Software\Microsoft\Office\16.0\Access, which the
// registry route looks for, in the registry view of its bitness (x86 or x64 in
// its name), as the real runtime does, and ends with 0; otherwise it ends
// with 1603, as a failed setup does.
//
// It also appends to installer-folders.txt its folder, the
// folder's owner and DACL as SDDL, and the error of an attempt to rename the
// folder (0: it could; then it is renamed back), tab-separated.
#include "tests/e2e/tools/StandIn.h"
#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

namespace {

std::wstring FolderSecurity(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return L"?";
  wchar_t* text = nullptr;
  std::wstring sddl = L"?";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &text, nullptr)) {
    sddl = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return sddl;
}

DWORD RenameError(const std::wstring& folder) {
  const std::wstring moved = folder + L".moved";
  if (!::MoveFileExW(folder.c_str(), moved.c_str(), 0)) return ::GetLastError();
  ::MoveFileExW(moved.c_str(), folder.c_str(), 0);
  return 0;
}

}  // namespace

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args) return 3;
  const std::wstring folder = standin::MarkerFolder();
  const std::wstring path = standin::ModulePath();
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  std::wstring line = path;
  for (const std::wstring& arg : *args) line += L"\t" + arg;
  standin::AppendLine(folder + L"installer-runs.txt", line);
  standin::RecordStart(folder);
  const std::wstring own = path.substr(0, path.find_last_of(L'\\'));
  standin::AppendLine(folder + L"installer-folders.txt", own + L"\t" + FolderSecurity(own) + L"\t" +
                                                             os::DecimalText(RenameError(own)));
  // 1603 (ERROR_INSTALL_FAILURE) is what a failed Office setup ends with.
  if (!standin::Exists(folder + L"works-" + name)) return 1603;
  const REGSAM view = name.find(L"x86") != std::wstring::npos ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Office\\16.0\\Access", 0,
                        nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  ::RegCloseKey(key);
  return standin::WriteWhole(folder + L"installed-" + name, "installed\r\n") ? 0 : 1;
}
