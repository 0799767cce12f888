// Stand-in for the Access Runtime installers in the Wine tests; copied under
// the installers' names.
//
// Every run appends its program path and its arguments (tab-separated) to
// %TEMP%\MoriVane\installer-runs.txt. When the marker
// %TEMP%\MoriVane\works-<own file name> exists, it "installs": it writes
// %TEMP%\MoriVane\installed-<own file name>, which the probe stand-in reads,
// and creates the key HKLM\Software\Microsoft\Office\16.0\Access, which the
// registry route looks for, in the registry view of its bitness (x86 or x64 in
// its name), as the real runtime does, and ends with 0; otherwise it ends
// with 1603, as a failed setup does.
#include "tests/e2e/tools/StandIn.h"
#include "tests/e2e/tools/ToolMain.h"

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args) return 3;
  const std::wstring folder = standin::MarkerFolder();
  const std::wstring path = standin::ModulePath();
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  std::wstring line = path;
  for (const std::wstring& arg : *args) line += L"\t" + arg;
  standin::AppendLine(folder + L"installer-runs.txt", line);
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
