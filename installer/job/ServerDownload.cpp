/*
 * Fetches the icon, the application and the database from the server, in that order. The install
 * folders are made ready first, then each item's address is built, and DownloadItem decides
 * whether an installed file may be replaced before DownloadWithStatus fetches it. Progress and
 * outcome go into the item's status row.
 */
#include "installer/download/ServerAddress.h"
#include "installer/download/UrlSegment.h"
#include "installer/folders/InstallFolders.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/OverwriteQuestions.h"
#include "installer/job/StatusTexts.h"
#include "installer/job/TThreadAppData.h"

void TThreadAppData::DownloadAppFiles(const std::wstring& accountCode) {
  if (!EnsureInstallFolders()) {
    // Nothing can be written: the icon's row tells why, and nothing follows.
    if (!InstallFolderError().empty()) SetStatus(rows::kIcon, InstallFolderError());
    return;
  }
  // Dereferences the held folder, so it must come after EnsureInstallFolders has succeeded.
  RemoveInstallTemporaries(*InstallFolder_);
  DownloadItems(accountCode);
}

void TThreadAppData::DownloadItems(const std::wstring& accountCode) {
  if (StopRequested()) return;

  const std::wstring base = std::wstring(kServerAddress) + L"/morivane";
  if (!DownloadItem(rows::kIcon, base + L"/_Icon/MORIVANE.ico", paths::kIcon)) return;
  if (StopRequested()) return;
  if (!DownloadItem(rows::kApplication, base + L"/_Application/MORIVANE_Aprication.accdb",
                    paths::kApplication))
    return;
  if (StopRequested()) return;
  DownloadItem(rows::kDatabase,
               base + L"/" + EncodePathSegment(accountCode) + L"/MORIVANE_Database.accdb",
               paths::kDatabase);
}

// False ends the sequence, and comes only from a stop or a failed icon fetch; a failed or declined
// application still returns true, so the database gets its turn.
bool TThreadAppData::DownloadItem(const std::wstring& rowName, const std::wstring& url,
                                  const std::wstring& destination) {
  if (StopRequested()) {
    SetStatus(rowName, status::kCancelled);
    return false;
  }
  const bool installed = IsInstalled(destination);

  if (rowName == rows::kApplication) {
    if (installed && !MayWrite(rowName, destination)) return true;
    if (!installed) {
      // Replaces the text that the failed fetch left, unlike the database row below.
      if (!DownloadWithStatus(rowName, url, destination)) SetStatus(rowName, status::kCopyFailed);
    } else if (ConfirmApplicationUpdate(Job_)) {
      const bool fetched = DownloadWithStatus(rowName, url, destination);
      // DownloadWithStatus has already written kDone on success; this turns it into kUpdated.
      SetStatus(rowName, fetched ? status::kUpdated : status::kCopyFailed);
    } else {
      SetStatus(rowName, status::kSkipped);
    }
    return true;
  }

  // The order matters: MayWrite comes before the questions, so nobody is asked about a file that
  // is then refused, and the backup comes after consent but before the download that replaces the
  // file.
  if (rowName == rows::kDatabase) {
    // A failed download leaves the fetch's error text in the row.
    if (!installed)
      DownloadWithStatus(rowName, url, destination);
    else if (!MayWrite(rowName, destination))
      return true;
    else if (!ConfirmDatabaseOverwrite(Job_))
      SetStatus(rowName, status::kSkipped);
    else if (!BackupDatabase(destination))
      SetStatus(rowName, status::kBackupFailed);
    else
      DownloadWithStatus(rowName, url, destination);
    return true;
  }

  // An installed icon is kept without a question and counts as success, so the application
  // follows.
  if (installed) {
    SetStatus(rowName, status::kSkipped);
    return true;
  }
  // Without the icon the rest of the sequence is not attempted.
  return DownloadWithStatus(rowName, url, destination);
}

bool TThreadAppData::DownloadWithStatus(const std::wstring& rowName, const std::wstring& url,
                                        const std::wstring& destination) {
  SetStatus(rowName, status::kDownloading);
  if (!FetchFile(rowName, url, destination)) return false;
  SetStatus(rowName, status::kDone);
  return true;
}
