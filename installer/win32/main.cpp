#include <memory>

#include "installer/TInstallerForm.h"
#include "net/HttpClient.h"
#include "os/win32/Win32System.h"
#include "os/win32/Windows.h"
#include "ui/Application.h"
#include "ui/win32/Win32Platform.h"

#if __has_include("net/win32/WinHttpClient.h")
#include "net/win32/WinHttpClient.h"
#define MORIVANE_HAVE_WINHTTP 1
#else
#include "installer/win32/UnavailableHttpClient.h"
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  static os::Win32System system;
  os::SetSystem(&system);
#ifdef MORIVANE_HAVE_WINHTTP
  net::SetHttpClientFactory(
      [](const net::TlsHandler& tls) { return std::make_unique<net::WinHttpClient>(tls); });
#else
  net::SetHttpClientFactory(
      [](const net::TlsHandler&) { return std::make_unique<UnavailableHttpClient>(); });
#endif
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Title = L"MoriVaneInstaller";
  return InstallerMain(app);
}
