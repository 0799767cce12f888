#pragma once

#include <string>

#include "os/System.h"

namespace autorun {

// The system services the launcher calls, and no others: a program links
// every member of the system object it makes, and the launcher needs none of
// the installer's file, trust and network machinery.
class LauncherSystem {
 public:
  virtual ~LauncherSystem() = default;
  // GetFullPathNameW: the path made absolute against the current directory;
  // empty when the system cannot form it.
  virtual std::wstring FullPath(const std::wstring& path) = 0;
  virtual os::ShellStartResult ShellExecute(const os::ShellStart& start) = 0;
  // GetSystemMetrics(SM_CXVIRTUALSCREEN).
  virtual int VirtualScreenWidth() = 0;
  // Hides the window and adds WS_EX_TOOLWINDOW to its extended style, so it
  // never has a taskbar button. False when a call failed.
  virtual bool HideAsToolWindow(void* window) = 0;
};

// The system the launcher runs on; tests install a fake.
LauncherSystem& Sys();
void SetSystem(LauncherSystem* system);

}  // namespace autorun
