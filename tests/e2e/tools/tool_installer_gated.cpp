// The installer with one gate, for the Wine test of a question that the worker
// asks while the window waits for it: the worker's look at the installed
// database waits until the user has confirmed closing. Everything else is the
// installer as shipped.
#include <memory>
#include <optional>
#include <vector>

#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLogFile.h"
#include "installer/start/InstallerMain.h"
#include "installer/wizard/TInstallerForm.h"
#include "net/win32/WinHttpClient.h"
#include "os/Folder.h"
#include "os/win32/Win32ShellLinks.h"
#include "os/win32/Win32System.h"
#include "os/win32/Windows.h"
#include "ui/Application.h"
#include "ui/win32/Win32Platform.h"

namespace {

// Returns at once for every path but the database's, compared character for character, so another
// spelling or letter case of it passes without waiting. For the database it blocks the calling
// thread, looking every 10 ms, and has no time limit. The thread that is to terminate the
// application must therefore not be the one that waits here.
void WaitForClosing(const std::wstring& path) {
  // The null check covers a call made before the application object exists; that counts as not yet
  // confirmed.
  if (path == paths::kDatabase)
    while (!ui::Application || !ui::Application->Terminated()) ::Sleep(10);
}

// A held folder whose look at the installed database waits at the gate.
class GatedFolder : public os::Folder {
 public:
  // Takes ownership of the folder; the calls below go on to it, and only Inspect waits first.
  explicit GatedFolder(std::unique_ptr<os::Folder> folder) : folder_(std::move(folder)) {}
  std::wstring Path() const override { return folder_->Path(); }
  std::wstring Owner() override { return folder_->Owner(); }
  void Protect(os::FolderSecurity security) override { folder_->Protect(security); }
  std::optional<os::EntryInfo> Inspect(const std::wstring& name) override {
    // The gate compares full paths, so the name is joined to the folder's own: C:\Data and a.txt
    // give C:\Data\a.txt.
    WaitForClosing(Path() + L"\\" + name);
    return folder_->Inspect(name);
  }
  std::unique_ptr<os::Folder> OpenFolder(const std::wstring& name, bool create) override {
    // The folder below is wrapped too, otherwise a database reached through nested folders would
    // be inspected without waiting.
    return std::make_unique<GatedFolder>(folder_->OpenFolder(name, create));
  }
  std::unique_ptr<os::Folder> CreateFolder(const std::wstring& name,
                                           os::FolderSecurity security) override {
    return std::make_unique<GatedFolder>(folder_->CreateFolder(name, security));
  }
  std::vector<std::wstring> List() override { return folder_->List(); }
  std::unique_ptr<os::WritableFile> CreateFile(const std::wstring& name) override {
    return folder_->CreateFile(name);
  }
  std::unique_ptr<os::ReadableFile> OpenRead(const std::wstring& name) override {
    return folder_->OpenRead(name);
  }
  std::vector<uint8_t> ReadFile(const std::wstring& name, size_t limit) override {
    return folder_->ReadFile(name, limit);
  }
  std::unique_ptr<os::WritableFile> OpenAppend(const std::wstring& name, uint64_t& size) override {
    return folder_->OpenAppend(name, size);
  }
  void Rename(const std::wstring& from, const std::wstring& to, bool replace) override {
    folder_->Rename(from, to, replace);
  }
  bool Remove(const std::wstring& name) override { return folder_->Remove(name); }
  bool SetReadOnly(const std::wstring& name, bool readOnly) override {
    return folder_->SetReadOnly(name, readOnly);
  }
  // Handed back unwrapped: looks inside a run folder never wait.
  std::unique_ptr<os::Folder> CreateRunFolder() override { return folder_->CreateRunFolder(); }

 private:
  std::unique_ptr<os::Folder> folder_;
};

// Gates both ways to the database: by full path in FileExists, and by name through the folders
// that OpenFolder hands out.
class GatedSystem : public os::Win32System {
 public:
  bool FileExists(const std::wstring& path) override {
    WaitForClosing(path);
    return Win32System::FileExists(path);
  }
  std::unique_ptr<os::Folder> OpenFolder(const std::wstring& path) override {
    // The qualified call reaches the base class; unqualified, it would call this override again
    // without end.
    return std::make_unique<GatedFolder>(Win32System::OpenFolder(path));
  }
};

}  // namespace

int wmain() {
  // Static, as are the log and the shell links, because they are registered by address: they
  // outlive app, which is destroyed when wmain returns.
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
