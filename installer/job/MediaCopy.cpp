#include "installer/folders/InstallFolders.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/MediaSource.h"
#include "installer/job/OverwriteQuestions.h"
#include "installer/job/StatusTexts.h"
#include "installer/job/TThreadAppData.h"
#include "installer/log/InstallLog.h"
#include "os/System.h"

namespace {

// The media's file, opened for reading as one plain file: a link on the
// media is not followed. Null, with the system's error code, when it cannot
// be opened; ERROR_FILE_NOT_FOUND when it is not there.
std::unique_ptr<os::ReadableFile> OpenSource(const std::wstring& source, uint32_t& error) {
  constexpr uint32_t kFileNotFound = 2;
  error = kFileNotFound;
  // An empty source is an account code that names no folder on the media.
  if (source.empty()) return nullptr;
  os::System& system = os::Sys();
  try {
    // Only an absolute path is held; relative to the current directory, as
    // the media mode found Data there.
    std::unique_ptr<os::Folder> folder = system.OpenFolder(system.FullPath(FolderOf(source)));
    if (!folder->Inspect(NameOf(source))) return nullptr;
    return folder->OpenRead(NameOf(source));
  } catch (const os::Error& failure) {
    // A missing account folder is a missing source.
    constexpr uint32_t kPathNotFound = 3;
    error = failure.Code() == kPathNotFound ? kFileNotFound : failure.Code();
  }
  return nullptr;
}

}  // namespace

void TThreadAppData::CopyAppFiles(const std::wstring& accountCode) {
  // A link is refused with its reason in the icon's row; other failures show
  // as a failed copy of each file.
  if (!EnsureInstallFolders() && InstallFolderError().empty()) return;
  if (InstallFolder_) RemoveInstallTemporaries(*InstallFolder_);
  CopyItems(accountCode);
}

void TThreadAppData::CopyItems(const std::wstring& accountCode) {
  if (StopRequested()) return;
  CopyItem(rows::kIcon, std::wstring(paths::kMediaFolder) + L"\\MORIVANE.ico", paths::kIcon);
  if (StopRequested()) return;
  CopyItem(rows::kApplication, MediaAccountFile(accountCode, L"MORIVANE_Aprication.accdb"),
           paths::kApplication);
  if (StopRequested()) return;
  CopyItem(rows::kDatabase, MediaAccountFile(accountCode, L"MORIVANE_Database.accdb"),
           paths::kDatabase);
}

void TThreadAppData::CopyItem(const std::wstring& rowName, const std::wstring& source,
                              const std::wstring& destination) {
  uint32_t error = 0;
  const std::unique_ptr<os::ReadableFile> file = OpenSource(source, error);
  if (!file && error == 2) {
    SetStatus(rowName, status::kSourceMissing);
    return;
  }
  SetStatus(rowName, status::kCopying);
  if (!file) {
    install_log::Copy(source, destination, false);
    SetStatus(rowName, error == os::kErrorLinkRefused
                           ? os::Sys().FullPath(source) + status::kLinkNotRead
                           : status::kCopyFailed);
    return;
  }
  if (!InstallFolder_) {
    install_log::Copy(source, destination, false);
    SetStatus(rowName, status::kCopyFailed);
    return;
  }

  const auto copy = [&](bool replace, const wchar_t* success) {
    const bool copied = CopyIntoPlace(*file, InstallFolder(), NameOf(destination), replace,
                                      TemporaryFor(NameOf(destination)));
    install_log::Copy(source, destination, copied);
    SetStatus(rowName, copied ? success : status::kCopyFailed);
  };
  const bool installed = IsInstalled(destination);

  if (!installed) {
    copy(false, status::kDone);
  } else if (rowName != rows::kIcon && !MayWrite(rowName, destination)) {
    return;
  } else if (rowName == rows::kApplication) {
    if (ConfirmApplicationUpdate(Job_))
      copy(true, status::kUpdated);
    else
      SetStatus(rowName, status::kSkipped);
  } else if (rowName != rows::kDatabase || !ConfirmDatabaseOverwrite(Job_)) {
    SetStatus(rowName, status::kSkipped);
  } else if (!BackupDatabase(destination)) {
    SetStatus(rowName, status::kBackupFailed);
  } else {
    copy(true, status::kDone);
  }
}
