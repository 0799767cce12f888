#include "installer/InstallFolders.h"
#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/MediaSource.h"
#include "installer/OverwriteQuestions.h"
#include "installer/SafeReplace.h"
#include "installer/StatusTexts.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"

void TThreadAppData::CopyAppFiles(const std::wstring& accountCode) {
  if (!EnsureInstallFolders()) return;
  RemoveInstallTemporaries();
  if (Terminated()) return;
  CopyItem(rows::kIcon, std::wstring(paths::kMediaFolder) + L"\\MORIVANE.ico", paths::kIcon);
  if (Terminated()) return;
  CopyItem(rows::kApplication, MediaAccountFile(accountCode, L"MORIVANE_Aprication.accdb"),
           paths::kApplication);
  if (Terminated()) return;
  CopyItem(rows::kDatabase, MediaAccountFile(accountCode, L"MORIVANE_Database.accdb"),
           paths::kDatabase);
}

void TThreadAppData::CopyItem(const std::wstring& rowName, const std::wstring& source,
                              const std::wstring& destination) {
  os::System& system = os::Sys();
  // An empty source is an account code that names no folder on the media.
  if (source.empty() || !system.FileExists(source)) {
    SetStatus(rowName, status::kSourceMissing);
    return;
  }
  SetStatus(rowName, status::kCopying);

  const auto copy = [&](bool replace, const wchar_t* success) {
    const bool copied = CopyIntoPlace(source, destination, replace, TemporaryFor(destination));
    install_log::Copy(source, destination, copied);
    SetStatus(rowName, copied ? success : status::kCopyFailed);
  };
  const bool installed = system.FileExists(destination);

  if (!installed) {
    copy(false, status::kDone);
  } else if (rowName == rows::kApplication) {
    if (ConfirmApplicationUpdate(*this))
      copy(true, status::kUpdated);
    else
      SetStatus(rowName, status::kSkipped);
  } else if (rowName != rows::kDatabase || !ConfirmDatabaseOverwrite(*this)) {
    SetStatus(rowName, status::kSkipped);
  } else if (!BackupDatabase(destination)) {
    SetStatus(rowName, status::kBackupFailed);
  } else {
    copy(true, status::kDone);
  }
}
