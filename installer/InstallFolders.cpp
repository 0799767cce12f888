#include <string>

#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/TThreadAppData.h"
#include "os/System.h"
#include "os/Text.h"

namespace {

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
  if (system.DirectoryExists(path)) return;
  const bool made = system.CreateDirectory(path);
  install_log::Step(L"folder " + path + (made ? L": created" : L": not created"));
}

bool TThreadAppData::BackupDatabase(const std::wstring& databasePath) {
  os::System& system = os::Sys();
  EnsureFolder(paths::kBackupFolder);
  const std::wstring backup = std::wstring(paths::kBackupFolder) + L"\\MORIVANE_Database_" +
                              Stamp(system.Now()) + L".accdb";
  // An older backup of the same name is never replaced.
  const bool copied = system.CopyFile(databasePath, backup, true);
  install_log::Backup(backup, copied);
  return copied;
}
