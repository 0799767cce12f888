#include "os/win32/Win32System.h"
#include "os/win32/Windows.h"

namespace os {

int Win32System::VirtualScreenWidth() {
  return ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
}

bool Win32System::HideAsToolWindow(void* window) {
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

}  // namespace os
