#include "autorun/win32/Win32LauncherSystem.h"

#include <cstdint>
#include <memory>

#include "os/win32/UniqueHandle.h"
#include "os/win32/Windows.h"

namespace autorun {
namespace {

// The started installer: the launcher only waits for it.
class StartedProcess : public os::Process {
 public:
  explicit StartedProcess(os::win32::UniqueHandle process) : process_(std::move(process)) {}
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

 private:
  os::win32::UniqueHandle process_;
};

}  // namespace

std::wstring Win32LauncherSystem::FullPath(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  // The current directory may change between the two calls: retry while it grows.
  while (size != 0) {
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0) break;
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;
  }
  return std::wstring();
}

os::ShellStartResult Win32LauncherSystem::ShellExecute(const os::ShellStart& start) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | (start.errorUi ? 0 : SEE_MASK_FLAG_NO_UI);
  info.hwnd = static_cast<HWND>(start.ownerWindow);
  info.lpVerb = start.verb.empty() ? nullptr : start.verb.c_str();
  info.lpFile = start.file.c_str();
  info.lpParameters = start.parameters.empty() ? nullptr : start.parameters.c_str();
  info.nShow = start.show;
  os::ShellStartResult result;
  result.succeeded = ::ShellExecuteExW(&info) != FALSE;
  result.instApp = reinterpret_cast<intptr_t>(info.hInstApp);
  if (info.hProcess)
    result.process = std::make_unique<StartedProcess>(os::win32::UniqueHandle(info.hProcess));
  return result;
}

int Win32LauncherSystem::VirtualScreenWidth() {
  return ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
}

bool Win32LauncherSystem::HideAsToolWindow(void* window) {
  const HWND hwnd = static_cast<HWND>(window);
  if (!::IsWindow(hwnd)) return false;
  // ShowWindow reports the previous visibility, not success.
  ::ShowWindow(hwnd, SW_HIDE);
  // Both calls return 0 for a style of 0 too: only the last error tells.
  ::SetLastError(ERROR_SUCCESS);
  const LONG style = ::GetWindowLongW(hwnd, GWL_EXSTYLE);
  if (style == 0 && ::GetLastError() != ERROR_SUCCESS) return false;
  ::SetLastError(ERROR_SUCCESS);
  if (::SetWindowLongW(hwnd, GWL_EXSTYLE, style | WS_EX_TOOLWINDOW) == 0 &&
      ::GetLastError() != ERROR_SUCCESS)
    return false;
  return true;
}

}  // namespace autorun
