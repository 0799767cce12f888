#pragma once

#include "autorun/LauncherSystem.h"

namespace autorun {

// The launcher's system services over Win32.
class Win32LauncherSystem : public LauncherSystem {
 public:
  std::wstring FullPath(const std::wstring& path) override;
  os::ShellStartResult ShellExecute(const os::ShellStart& start) override;
  int VirtualScreenWidth() override;
  bool HideAsToolWindow(void* window) override;
};

}  // namespace autorun
