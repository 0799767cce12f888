// The control of the launcher's search test: starts a program through the
// shell by the name given, as the launcher once did with a bare file name
// (verb "runas", no directory), and waits for it. Prints
// {"started": bool, "instApp": n}.
#include <cstdint>

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args || args->size() != 1) return 2;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = (*args)[0].c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ::ShellExecuteExW(&info) != FALSE;
  os::win32::UniqueHandle process(info.hProcess);
  if (process.Valid()) ::WaitForSingleObject(process.Get(), 60000);
  tool::Print(std::string("{\"started\":") + (started ? "true" : "false") +
              ",\"instApp\":" + std::to_string(reinterpret_cast<intptr_t>(info.hInstApp)) + "}");
  return 0;
}
