/*
 * Fetches single files into the install folder and checks what stands at their destinations. The
 * methods reduce the destination path to its name and use it in the folder from InstallFolder(),
 * so EnsureInstallFolders must have succeeded first. A failed fetch or a refused target becomes
 * the row's text and a false result.
 */
#include "installer/download/FileFetch.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/StatusTexts.h"
#include "installer/job/TThreadAppData.h"

bool TThreadAppData::FetchFile(const std::wstring& rowName, const std::wstring& url,
                               const std::wstring& destination) {
  // The installed file stays as it was when its replacement fails.
  const int64_t cap = rowName == rows::kIcon ? download_cap::kIcon : download_cap::kAny;
  const std::optional<std::wstring> error = FetchInto(
      Http_, url, InstallFolder(), NameOf(destination), IfFetchFails::KeepDestination,
      [this] { return StopRequested(); }, cap);
  if (!error) return true;
  // An error that is present but empty is still a failure, so the row then gets the general text.
  SetStatus(rowName, error->empty() ? status::kFetchFailed : *error);
  return false;
}

bool TThreadAppData::IsInstalled(const std::wstring& destination) {
  const std::optional<os::EntryInfo> entry = InstallFolder().Inspect(NameOf(destination));
  // A link counts even when it is marked as a directory; only a plain folder does not.
  return entry && (!entry->directory || entry->link);
}

bool TThreadAppData::MayWrite(const std::wstring& rowName, const std::wstring& destination) {
  const std::optional<os::EntryInfo> entry = InstallFolder().Inspect(NameOf(destination));
  if (entry && entry->link) {
    SetStatus(rowName, destination + status::kLinkNotWritten);
    return false;
  }
  if (entry && entry->names > 1) {
    SetStatus(rowName, destination + status::kSecondNameNotWritten);
    return false;
  }
  // A name with no entry passes too, as a new file.
  return true;
}
