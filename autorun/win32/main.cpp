#include <memory>

#include "autorun/TAutoRunForm.h"
#include "autorun/win32/Win32LauncherSystem.h"
#include "os/win32/SystemDlls.h"
#include "os/win32/Windows.h"
#include "ui/Application.h"
#include "ui/win32/Win32Platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  os::win32::LoadDllsFromSystemOnly();
  static autorun::Win32LauncherSystem system;
  autorun::SetSystem(&system);
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Title = L"MoriVaneAutoRun";
  return AutoRunMain(app);
}
