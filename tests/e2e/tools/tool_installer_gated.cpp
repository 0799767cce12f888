// The installer with one gate, for the Wine test of a question that the worker
// asks while the window waits for it: the worker's look at the installed
// database waits until the user has confirmed closing. Everything else is the
// installer as shipped.
#include <memory>

#include "installer/InstallLogFile.h"
#include "installer/InstallerTexts.h"
#include "installer/TInstallerForm.h"
#include "net/win32/WinHttpClient.h"
#include "os/win32/Win32ShellLinks.h"
#include "os/win32/Win32System.h"
#include "os/win32/Windows.h"
#include "ui/Application.h"
#include "ui/win32/Win32Platform.h"

namespace {

class GatedSystem : public os::Win32System {
 public:
  bool FileExists(const std::wstring& path) override {
    if (path == paths::kDatabase)
      while (!ui::Application || !ui::Application->Terminated()) ::Sleep(10);
    return Win32System::FileExists(path);
  }
};

}  // namespace

int wmain() {
  static GatedSystem system;
  os::SetSystem(&system);
  static install_log::LogFile log;
  os::SetLogSink(&log);
  static os::Win32ShellLinks shellLinks;
  os::SetShellLinks(&shellLinks);
  net::SetHttpClientFactory(
      [](const net::TlsHandler& tls) { return std::make_unique<net::WinHttpClient>(tls); });
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Title = L"MoriVaneInstaller";
  return InstallerMain(app);
}
