#include <optional>
#include <string>

#include "installer/InstallerTexts.h"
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

}  // namespace

void TThreadAppData::EnsureFolder(const std::wstring& path) {
  os::System& system = os::Sys();
  // A failure shows later, in the file steps that need the folder.
  if (!system.DirectoryExists(path)) system.CreateDirectory(path);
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
  EnsureFolder(paths::kBackupFolder);
  const std::wstring backup = std::wstring(paths::kBackupFolder) + L"\\MORIVANE_Database_" +
                              Stamp(system.Now()) + L".accdb";
  // An older backup of the same name is never replaced.
  return system.CopyFile(databasePath, backup, true);
}
