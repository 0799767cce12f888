#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"

namespace os {
namespace {

class Win32Process : public Process {
 public:
  explicit Win32Process(win32::UniqueHandle process) : process_(std::move(process)) {}
  WaitResult Wait(uint32_t milliseconds) override {
    switch (::WaitForSingleObject(process_.Get(),
                                  milliseconds == UINT32_MAX ? INFINITE : milliseconds)) {
      case WAIT_OBJECT_0:
        return WaitResult::Ended;
      case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
      default:
        return WaitResult::Failed;
    }
  }
  std::optional<uint32_t> ExitCode() override {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.Get(), &code) || code == STILL_ACTIVE) return std::nullopt;
    return code;
  }

 private:
  win32::UniqueHandle process_;
};

}  // namespace

std::unique_ptr<Process> Win32System::CreateProcess(const ProcessStart& start, uint32_t& error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(start.show);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line.
  std::wstring mutableLine = start.commandLine;
  // "name=value\0...\0\0"; an empty environment still needs its two nulls.
  std::wstring block;
  for (const std::wstring& entry : start.environment) block += entry + L'\0';
  if (block.empty()) block += L'\0';
  block += L'\0';
  if (!::CreateProcessW(start.application.c_str(), mutableLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(),
                        start.currentDirectory.empty() ? nullptr : start.currentDirectory.c_str(),
                        &startup, &info)) {
    error = ::GetLastError();
    return nullptr;
  }
  win32::UniqueHandle thread(info.hThread);
  return std::make_unique<Win32Process>(win32::UniqueHandle(info.hProcess));
}

}  // namespace os
