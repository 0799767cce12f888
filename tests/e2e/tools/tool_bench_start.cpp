// Times a program's start up to its first window:
//   tool_bench_start <program> <caption> [<class of a control that must exist>]
// Starts the program in its own folder, polls for a visible top-level window
// of that process with the caption (holding the control, when one is named),
// prints {"ms": elapsed} and ends the program.
#include <string>

#include "ToolMain.h"
#include "os/win32/UniqueHandle.h"

namespace {

struct Search {
  DWORD pid;
  const std::wstring* caption;
  const std::wstring* control;
  bool found = false;
};

BOOL CALLBACK HasControl(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t name[64] = {};
  ::GetClassNameW(child, name, 64);
  if (::lstrcmpiW(name, search->control->c_str()) != 0) return TRUE;
  search->found = true;
  return FALSE;
}

BOOL CALLBACK Check(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid || !::IsWindowVisible(window)) return TRUE;
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  if (*search->caption != text) return TRUE;
  if (search->control->empty()) {
    search->found = true;
  } else {
    ::EnumChildWindows(window, &HasControl, context);
  }
  return search->found ? FALSE : TRUE;
}

}  // namespace

int tool::Main() {
  return RunReportingFatal([](const std::vector<std::wstring>& args) {
    if (args.size() < 2 || args.size() > 3) {
      Print("{\"usage\":\"tool_bench_start <program> <caption> [<control class>]\"}");
      return 2;
    }
    const std::wstring& program = args[0];
    const std::wstring control = args.size() == 3 ? args[2] : L"";
    std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    LARGE_INTEGER frequency{}, start{}, now{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
      Print("{\"fatal\":\"CreateProcessW failed\",\"error\":" + std::to_string(::GetLastError()) +
            "}");
      return 1;
    }
    os::win32::UniqueHandle process(info.hProcess);
    os::win32::UniqueHandle thread(info.hThread);
    Search search{info.dwProcessId, &args[1], &control};
    // 60 s at most; a poll every millisecond or so.
    for (int i = 0; i < 60000 && !search.found; ++i) {
      ::EnumWindows(&Check, reinterpret_cast<LPARAM>(&search));
      if (!search.found && ::WaitForSingleObject(process.Get(), 1) == WAIT_OBJECT_0) break;
    }
    ::QueryPerformanceCounter(&now);
    ::TerminateProcess(process.Get(), 0);
    ::WaitForSingleObject(process.Get(), 10000);
    if (!search.found) {
      Print("{\"fatal\":\"no window\"}");
      return 1;
    }
    const double ms = static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
                      static_cast<double>(frequency.QuadPart);
    Print("{\"ms\":" + std::to_string(ms) + "}");
    return 0;
  });
}
