#include "installer/runtime/CRuntime.h"

#include "installer/download/ServerAddress.h"
#include "installer/folders/DataFolder.h"
#include "installer/job/InstallJob.h"
#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "installer/runtime/Common.h"
#include "os/System.h"
#include "os/Text.h"

namespace texts = runtime_texts;

CRuntime::CRuntime(net::HttpClient& http, InstallJob& job)
    : Http_(http),
      RuntimeUrl_(std::wstring(kServerAddress) + texts::kRuntimeFolderPath),
      RuntimeX86_(L"AccessRuntime_x86_ja-jp.exe"),
      RuntimeX64_(L"AccessRuntime_x64_ja-jp.exe"),
      MediaDir_(L"Data\\"),
      Job_(job) {}

CRuntime::~CRuntime() = default;

bool CRuntime::OfficeIs32Bit() {
  // Whoever wrote it and whenever: the file is outside this system. Where the
  // programs of this run left one, that one.
  const std::optional<std::vector<std::wstring>> lines =
      ProgramTemp_ && HasAnswerFile(*ProgramTemp_, texts::kBitnessFile)
          ? ReadAnswerFile(*ProgramTemp_, texts::kBitnessFile, std::nullopt)
          : ReadAnswerFile(texts::kBitnessFile, std::nullopt);
  if (!lines) return false;
  install_log::Step(L"office bitness: " + (lines->empty() ? L"(empty)" : lines->front()));
  return !lines->empty() && lines->front() == L"32";
}

os::Folder* CRuntime::ProgramFolder(uint32_t& error) {
  // Never a folder that others can write (the temp folder, the media, the
  // current directory): a DLL planted beside a program, or the program
  // swapped, would run elevated. ProgramData is the machine's, not the
  // user's, whatever the environment says.
  if (!ProgramFolder_) {
    try {
      // How it came to be is the log's matter (its file lies there).
      std::vector<std::wstring> steps;
      if (!DataFolder_) DataFolder_ = OpenDataFolder(steps);
      std::unique_ptr<os::Folder> folder = DataFolder_->CreateRunFolder();
      install_log::Step(L"program folder: " + folder->Path());
      // The user's temp folder is the user's to point anywhere: what the
      // programs unpack and answer stays in the run's own folder.
      std::unique_ptr<os::Folder> temp = folder->CreateRunFolder();
      install_log::Step(L"program temp folder: " + temp->Path());
      ProgramFolder_ = std::move(folder);
      ProgramTemp_ = std::move(temp);
    } catch (const os::Error& e) {
      install_log::Step(L"program folder: " + install_log::OneLine(e.Message()));
      error = e.Code();
      return nullptr;
    }
  }
  return ProgramFolder_.get();
}

void CRuntime::InstallFromServer() {
  Job_.SetStatus(rows::kRuntime, texts::kPreparingDownload);

  if (!IsWindows64()) {
    if (IsAccessInRegistry()) {
      Job_.SetStatus(rows::kRuntime, texts::kAlreadyInstalled);
      return;
    }
    DownloadAndRunInstaller(Http_, RuntimeUrl_, RuntimeX86_);
    Job_.SetStatus(rows::kRuntime,
                   IsAccessInRegistry() ? texts::kDone : texts::kNotInstalledServer);
    return;
  }

  if (IsAccessReportedByProbe()) return;
  if (Job_.StopRequested()) return;
  const bool office32 = OfficeIs32Bit();
  Job_.SetStatus(rows::kRuntime, texts::kDownloading);
  if (!DownloadAndRunInstaller(Http_, RuntimeUrl_, office32 ? RuntimeX86_ : RuntimeX64_)) return;
  if (IsAccessReportedByProbe()) {
    Job_.SetStatus(rows::kRuntime, texts::kDone);
    return;
  }
  Job_.SetStatus(rows::kRuntime, texts::kRetryDownloading);
  DownloadAndRunInstaller(Http_, RuntimeUrl_, office32 ? RuntimeX64_ : RuntimeX86_);
  Job_.SetStatus(rows::kRuntime,
                 IsAccessReportedByProbe() ? texts::kDone : texts::kNotInstalledServer);
}

void CRuntime::InstallFromMedia() {
  LocalMode_ = true;
  Job_.SetStatus(rows::kRuntime, texts::kPreparing);

  if (!IsWindows64()) {
    if (IsAccessInRegistry()) {
      Job_.SetStatus(rows::kRuntime, texts::kAlreadyInstalled);
      return;
    }
    RunMediaInstaller(RuntimeX86_);
    Job_.SetStatus(rows::kRuntime, IsAccessInRegistry() ? texts::kDone : texts::kNotInstalledMedia);
    return;
  }

  if (IsAccessReportedByProbe()) return;
  if (Job_.StopRequested()) return;
  Job_.SetStatus(rows::kRuntime, texts::kInstalling);
  const bool office32 = OfficeIs32Bit();
  // A first installer missing from the media still leads to the second.
  RunMediaInstaller(office32 ? RuntimeX86_ : RuntimeX64_);
  if (IsAccessReportedByProbe()) {
    Job_.SetStatus(rows::kRuntime, texts::kDone);
    return;
  }
  Job_.SetStatus(rows::kRuntime, texts::kRetryInstalling);
  RunMediaInstaller(office32 ? RuntimeX64_ : RuntimeX86_);
  Job_.SetStatus(rows::kRuntime,
                 IsAccessReportedByProbe() ? texts::kDone : texts::kNotInstalledMedia);
}
