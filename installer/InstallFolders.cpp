#include <cwchar>

#include "installer/InstallerTexts.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"

namespace {

// YYYYMMDD_HHMMSS of the local time.
std::wstring Stamp(const os::LocalTime& t) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%04d%02d%02d_%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

void TThreadAppData::EnsureFolder(const std::wstring& path) {
  os::System& system = os::Sys();
  // A failure shows later, in the file steps that need the folder.
  if (!system.DirectoryExists(path)) system.CreateDirectory(path);
}

bool TThreadAppData::BackupDatabase(const std::wstring& databasePath) {
  os::System& system = os::Sys();
  EnsureFolder(paths::kBackupFolder);
  const std::wstring backup = std::wstring(paths::kBackupFolder) + L"\\MORIVANE_Database_" +
                              Stamp(system.Now()) + L".accdb";
  // An older backup of the same name is never replaced.
  return system.CopyFile(databasePath, backup, true);
}
