// Starts a program as a script or a distribution tool does and reads its exit
// code on the Windows side: Wine's own exit status keeps only its low 8 bits.
//
//   tool_start_wait [--windows] TIMEOUT_MS PROGRAM [ARGUMENT...]
//
// The program starts in this tool's current directory, with each argument
// quoted so that the program reads it back as given. Prints
// {"started": pid} once it runs, then {"exitCode": n} when it has ended; or
// {"fatal": text} when it cannot be started, or has not ended in time (it is
// then killed), and exit code 1.
// With --windows, it looks at the program's top-level windows every few
// milliseconds from its start to its end, and prints
// {"shown": {"class": ..., "caption": ...}} for each one the first time it is
// seen visible: a check from outside that a run showed nothing, or only what
// it should.
#include <algorithm>
#include <cwchar>
#include <set>
#include <string>

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"

namespace {

// The argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote, which gets one of its own.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

int Fatal(const std::wstring& text) {
  tool::Print("{\"fatal\":" + tool::Json(text) + "}");
  return 1;
}

std::wstring LastError(const wchar_t* call) {
  const DWORD code = ::GetLastError();
  return std::wstring(call) + L" failed: " + os::DecimalText(code) + L" " +
         os::win32::SystemMessageText(code);
}

// The visible top-level windows of one process, each told once.
struct WindowWatch {
  DWORD process = 0;
  std::set<HWND> told;
};

BOOL CALLBACK TellIfShown(HWND window, LPARAM param) {
  WindowWatch& watch = *reinterpret_cast<WindowWatch*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != watch.process || !::IsWindowVisible(window) || !watch.told.insert(window).second)
    return TRUE;
  wchar_t cls[256] = {};
  ::GetClassNameW(window, cls, 256);
  // Another process's caption is read without a message to it: no wait on a
  // thread that may be busy.
  wchar_t caption[512] = {};
  ::InternalGetWindowText(window, caption, 512);
  tool::Print("{\"shown\":{\"class\":" + tool::Json(cls) + ",\"caption\":" + tool::Json(caption) +
              "}}");
  return TRUE;
}

// Waits for the process to end, up to the time-out; with a watch, looks at
// its windows meanwhile.
DWORD WaitWatching(HANDLE process, DWORD timeout, WindowWatch* watch) {
  if (watch == nullptr) return ::WaitForSingleObject(process, timeout);
  constexpr DWORD kLookEveryMs = 5;
  const ULONGLONG deadline = ::GetTickCount64() + timeout;
  for (;;) {
    if (!::EnumWindows(&TellIfShown, reinterpret_cast<LPARAM>(watch))) return WAIT_FAILED;
    const ULONGLONG now = ::GetTickCount64();
    const DWORD step =
        now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kLookEveryMs));
    const DWORD waited = ::WaitForSingleObject(process, step);
    if (waited != WAIT_TIMEOUT || step == 0) return waited;
  }
}

}  // namespace

int tool::Main() {
  std::optional<std::vector<std::wstring>> args = tool::Arguments();
  const bool watchWindows = args && !args->empty() && args->front() == L"--windows";
  if (watchWindows) args->erase(args->begin());
  if (!args || args->size() < 2)
    return Fatal(L"usage: tool_start_wait [--windows] TIMEOUT_MS PROGRAM [ARG...]");
  const DWORD timeout = static_cast<DWORD>(std::wcstoul((*args)[0].c_str(), nullptr, 10));
  const std::wstring& program = (*args)[1];
  std::wstring commandLine = Quoted(program);
  for (size_t i = 2; i < args->size(); ++i) commandLine += L" " + Quoted((*args)[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
    return Fatal(LastError(L"CreateProcessW"));
  const os::win32::UniqueHandle process(info.hProcess);
  const os::win32::UniqueHandle thread(info.hThread);
  tool::Print("{\"started\":" + std::to_string(info.dwProcessId) + "}");

  WindowWatch watch{info.dwProcessId, {}};
  const DWORD waited = WaitWatching(process.Get(), timeout, watchWindows ? &watch : nullptr);
  if (waited != WAIT_OBJECT_0) {
    const std::wstring why = waited == WAIT_TIMEOUT
                                 ? L"not ended after " + os::DecimalText(timeout) + L" ms"
                                 : LastError(watchWindows ? L"EnumWindows or WaitForSingleObject"
                                                          : L"WaitForSingleObject");
    if (!::TerminateProcess(process.Get(), 1))
      return Fatal(why + L"; " + LastError(L"TerminateProcess"));
    return Fatal(why + L"; killed");
  }
  DWORD exitCode = 0;
  if (!::GetExitCodeProcess(process.Get(), &exitCode))
    return Fatal(LastError(L"GetExitCodeProcess"));
  tool::Print("{\"exitCode\":" + std::to_string(exitCode) + "}");
  return 0;
}
