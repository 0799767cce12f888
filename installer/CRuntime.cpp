#include "installer/CRuntime.h"

#include "installer/CRuntimeTexts.h"
#include "installer/Common.h"
#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/ServerAddress.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"
#include "os/Text.h"

namespace texts = runtime_texts;

namespace {

// The first line of the bitness file; only "32" is told apart from the rest.
bool OfficeIs32Bit() {
  os::System& system = os::Sys();
  const std::wstring path = GetTempFolder() + texts::kBitnessFile;
  if (!system.FileExists(path)) return false;
  try {
    const std::vector<std::wstring> lines = os::ReadLines(system, path, kAnswerFileLimit);
    install_log::Step(L"office bitness: " + (lines.empty() ? L"(empty)" : lines.front()));
    return !lines.empty() && lines.front() == L"32";
  } catch (const os::Error&) {
    // An unreadable or oversized file says no more than a missing one.
    return false;
  }
}

}  // namespace

CRuntime::CRuntime(net::HttpClient& http, TThreadAppData& worker)
    : Http_(http),
      RuntimeUrl_(std::wstring(kServerAddress) + texts::kRuntimeFolderPath),
      RuntimeX86_(L"AccessRuntime_x86_ja-jp.exe"),
      RuntimeX64_(L"AccessRuntime_x64_ja-jp.exe"),
      MediaDir_(L"Data\\"),
      Worker_(worker) {}

CRuntime::~CRuntime() = default;

std::wstring CRuntime::DownloadFolder(uint32_t& error) {
  // Never the current directory nor a folder that others can write: a DLL
  // planted beside a downloaded program would run with it, elevated.
  if (!RunFolder_) RunFolder_ = os::Sys().CreateRunFolder(GetTempFolder(), error);
  return RunFolder_ ? RunFolder_->Path() + L"\\" : std::wstring();
}

void CRuntime::InstallFromServer() {
  Worker_.SetStatus(rows::kRuntime, texts::kPreparingDownload);

  if (!IsWindows64()) {
    if (IsAccessInRegistry()) {
      Worker_.SetStatus(rows::kRuntime, texts::kAlreadyInstalled);
      return;
    }
    DownloadAndRunInstaller(Http_, RuntimeUrl_, RuntimeX86_);
    Worker_.SetStatus(rows::kRuntime,
                      IsAccessInRegistry() ? texts::kDone : texts::kNotInstalledServer);
    return;
  }

  if (IsAccessReportedByProbe()) return;
  if (Worker_.GetTerminated()) return;
  const bool office32 = OfficeIs32Bit();
  Worker_.SetStatus(rows::kRuntime, texts::kDownloading);
  if (!DownloadAndRunInstaller(Http_, RuntimeUrl_, office32 ? RuntimeX86_ : RuntimeX64_)) return;
  if (IsAccessReportedByProbe()) {
    Worker_.SetStatus(rows::kRuntime, texts::kDone);
    return;
  }
  Worker_.SetStatus(rows::kRuntime, texts::kRetryDownloading);
  DownloadAndRunInstaller(Http_, RuntimeUrl_, office32 ? RuntimeX64_ : RuntimeX86_);
  Worker_.SetStatus(rows::kRuntime,
                    IsAccessReportedByProbe() ? texts::kDone : texts::kNotInstalledServer);
}

void CRuntime::InstallFromMedia() {
  LocalMode_ = true;
  Worker_.SetStatus(rows::kRuntime, texts::kPreparing);

  if (!IsWindows64()) {
    if (IsAccessInRegistry()) {
      Worker_.SetStatus(rows::kRuntime, texts::kAlreadyInstalled);
      return;
    }
    RunInstaller(MediaDir_ + RuntimeX86_);
    Worker_.SetStatus(rows::kRuntime,
                      IsAccessInRegistry() ? texts::kDone : texts::kNotInstalledMedia);
    return;
  }

  if (IsAccessReportedByProbe()) return;
  if (Worker_.GetTerminated()) return;
  Worker_.SetStatus(rows::kRuntime, texts::kInstalling);
  const bool office32 = OfficeIs32Bit();
  // A first installer missing from the media still leads to the second.
  RunInstaller(MediaDir_ + (office32 ? RuntimeX86_ : RuntimeX64_));
  if (IsAccessReportedByProbe()) {
    Worker_.SetStatus(rows::kRuntime, texts::kDone);
    return;
  }
  Worker_.SetStatus(rows::kRuntime, texts::kRetryInstalling);
  RunInstaller(MediaDir_ + (office32 ? RuntimeX64_ : RuntimeX86_));
  Worker_.SetStatus(rows::kRuntime,
                    IsAccessReportedByProbe() ? texts::kDone : texts::kNotInstalledMedia);
}
