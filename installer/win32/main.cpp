/*
 * Sets up the process-wide services, then hands the arguments to InstallerMain and returns its
 * exit code.
 */
#include <memory>

#include "installer/log/InstallLogFile.h"
#include "installer/start/InstallerMain.h"
#include "net/HttpClient.h"
#include "net/win32/WinHttpClient.h"
#include "os/win32/ProgramArguments.h"
#include "os/win32/SystemDlls.h"
#include "os/win32/Win32ShellLinks.h"
#include "os/win32/Win32System.h"
#include "os/win32/Windows.h"
#include "ui/Application.h"
#include "ui/win32/Win32Platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  os::win32::LoadDllsFromSystemOnly();
  // Static because only its address is registered: the object has to outlive this function's
  // locals, app included. The log and the shell links follow the same rule.
  static os::Win32System system;
  os::SetSystem(&system);
  static install_log::LogFile log;
  os::SetLogSink(&log);
  static os::Win32ShellLinks shellLinks;
  os::SetShellLinks(&shellLinks);
  // Set before InstallerMain, whose quiet run and form both call net::NewHttpClient.
  net::SetHttpClientFactory(
      [](const net::TlsHandler& tls) { return std::make_unique<net::WinHttpClient>(tls); });
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Title = L"MoriVaneInstaller";
  return InstallerMain(app, os::win32::ProgramArguments());
}
