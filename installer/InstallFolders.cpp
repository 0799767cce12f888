#include "installer/InstallFolders.h"

#include <optional>
#include <string>

#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/SafeReplace.h"
#include "installer/StatusTexts.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"
#include "os/Text.h"

namespace {

// The owners of a link that only an administrator could have made.
const wchar_t* const kAdministrators = L"S-1-5-32-544";
const wchar_t* const kSystem = L"S-1-5-18";

std::wstring TwoDigits(int value) {
  return std::wstring(value < 10 ? L"0" : L"") + os::DecimalText(value);
}

// YYYYMMDD_HHMMSS of the local time.
std::wstring Stamp(const os::LocalTime& t) {
  std::wstring year = os::DecimalText(t.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), L'0');
  return year + TwoDigits(t.month) + TwoDigits(t.day) + L"_" + TwoDigits(t.hour) +
         TwoDigits(t.minute) + TwoDigits(t.second);
}

// Backups are named by the time; their temporary is one fixed name, so that
// the next run knows what to remove.
std::wstring BackupTemporary() {
  return TemporaryFor(std::wstring(paths::kBackupFolder) + L"\\MORIVANE_Database.accdb");
}

}  // namespace

std::vector<std::wstring> InstallTemporaries() {
  return {TemporaryFor(paths::kIcon), TemporaryFor(paths::kApplication),
          TemporaryFor(paths::kDatabase), BackupTemporary()};
}

void RemoveInstallTemporaries() {
  for (const std::wstring& temporary : InstallTemporaries()) RemoveTemporary(temporary);
}

void TThreadAppData::EnsureFolder(const std::wstring& path) {
  os::System& system = os::Sys();
  // A failure shows later, in the file steps that need the folder.
  if (system.DirectoryExists(path)) return;
  const bool made = system.CreateDirectory(path);
  install_log::Step(L"folder " + path + (made ? L": created" : L": not created"));
}

bool TThreadAppData::EnsureInstallFolders() {
  for (const wchar_t* folder : {paths::kInstallParent, paths::kInstallRoot}) {
    EnsureFolder(folder);
    const std::optional<std::wstring> owner = os::Sys().LinkOwner(folder);
    // An owner that cannot be read is trusted no more than a user.
    if (owner && *owner != kAdministrators && *owner != kSystem) {
      SetStatus(rows::kIcon, folder + std::wstring(status::kUntrustedLink));
      return false;
    }
  }
  return true;
}

bool TThreadAppData::BackupDatabase(const std::wstring& databasePath) {
  os::System& system = os::Sys();
  try {
    EnsureFolder(paths::kBackupFolder);
    const std::wstring backup = std::wstring(paths::kBackupFolder) + L"\\MORIVANE_Database_" +
                                Stamp(system.Now()) + L".accdb";
    // An older backup of the same name is never replaced.
    const bool copied = CopyIntoPlace(databasePath, backup, false, BackupTemporary());
    install_log::Backup(backup, copied);
    return copied;
  } catch (...) {
    install_log::Step(L"backup: failed");
    // No backup, so the database is not replaced.
    return false;
  }
}
