// Temporary: stages not written yet. Each definition moves to its own file.
#include "installer/CRuntime.h"
#include "installer/DesktopShortcut.h"
#include "installer/TInstallerForm.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"

void TThreadAppData::DownloadAppFiles(const std::wstring&) {}
void TThreadAppData::CopyAppFiles(const std::wstring&) {}

// Until the shared file fetch lands: HEAD, then GET into the file, all or nothing.
bool CRuntime::FetchFile(net::HttpClient& http, const std::wstring& url,
                         const std::wstring& destination) {
  class FileSink : public net::BodySink {
   public:
    explicit FileSink(os::WritableFile& file) : file_(file) {}
    void Write(const uint8_t* data, size_t size) override { file_.Write(data, size); }

   private:
    os::WritableFile& file_;
  };
  os::System& system = os::Sys();
  std::unique_ptr<os::WritableFile> file;
  try {
    http.Head(url);
    system.RemoveFile(destination);
    file = system.CreateExclusive(destination);
    http.SetConnectTimeout(10000);
    http.SetReadTimeout(60000);
    FileSink sink(*file);
    http.Get(url, sink);
    file->Close();
    return true;
  } catch (const ui::Exception&) {
    if (file) file->Close();
    file.reset();
    system.RemoveFile(destination);
    return false;
  }
}

void PlaceDesktopShortcut(TInstallerForm&) {}
