#include "installer/InstallFolders.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/LockRetry.h"
#include "installer/SafeReplace.h"
#include "installer/StatusTexts.h"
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

const wchar_t* const kAdministrators = L"S-1-5-32-544";

}  // namespace

// Backups are named by the time; their temporary is one fixed name, so that
// the next run knows what to remove.
std::wstring BackupTemporary() {
  return TemporaryFor(L"MORIVANE_Database.accdb");
}

std::vector<std::wstring> InstallTemporaries() {
  return {TemporaryFor(paths::kIcon), TemporaryFor(paths::kApplication),
          TemporaryFor(paths::kDatabase),
          std::wstring(paths::kBackupFolder) + L"\\" + BackupTemporary()};
}

void RemoveInstallTemporaries(os::Folder& installFolder) {
  for (const wchar_t* file : {paths::kIcon, paths::kApplication, paths::kDatabase})
    RemoveTemporary(installFolder, TemporaryFor(NameOf(file)));
  const std::optional<os::EntryInfo> backups = installFolder.Inspect(NameOf(paths::kBackupFolder));
  if (!backups || !backups->directory || backups->link) return;
  try {
    RemoveTemporary(*installFolder.OpenFolder(NameOf(paths::kBackupFolder), false),
                    BackupTemporary());
  } catch (const os::Error&) {
    // Left for a later run, like a temporary that cannot be deleted.
  }
}

namespace {

// The folder below the parent, made when missing, held; its owner as it was.
std::unique_ptr<os::Folder> OpenOrMake(os::Folder& parent, const std::wstring& name) {
  const bool existed = parent.Inspect(name).has_value();
  std::unique_ptr<os::Folder> folder = parent.OpenFolder(name, true);
  const std::wstring owner = folder->Owner();
  // Who owned a folder that was there already tells support who made it.
  install_log::Step(L"folder " + folder->Path() + (existed ? L": taken over" : L": created") +
                    (!existed || owner == kAdministrators ? L"" : L" (owner was " + owner + L")"));
  return folder;
}

}  // namespace

std::unique_ptr<os::Folder> TThreadAppData::EnsureFolder(os::Folder& parent,
                                                         const std::wstring& name,
                                                         os::FolderSecurity security) {
  std::unique_ptr<os::Folder> folder = OpenOrMake(parent, name);
  // Set every time: a folder made by someone else, or by an earlier version,
  // is taken over before anything is written in it.
  folder->Protect(security);
  return folder;
}

bool TThreadAppData::EnsureInstallFolders() {
  std::wstring path = paths::kInstallParent;
  try {
    std::unique_ptr<os::Folder> drive = os::Sys().OpenFolder(FolderOf(path) + L"\\");
    // Held first and protected last: until the install folder below it is
    // held and protected, users must still be able to reach it.
    std::unique_ptr<os::Folder> root = OpenOrMake(*drive, NameOf(path));
    path = paths::kInstallRoot;
    InstallFolder_ = EnsureFolder(*root, NameOf(path), os::FolderSecurity::UsersCreate);
    path = paths::kInstallParent;
    root->Protect(os::FolderSecurity::AdministratorsOnly);
    InstallParent_ = std::move(root);
    return true;
  } catch (const os::Error& error) {
    InstallFolder_.reset();
    InstallParent_.reset();
    install_log::Step(L"folder " + path + L": " + os::WithoutTrailingLineBreaks(error.Message()));
    if (error.Code() == os::kErrorLinkRefused)
      SetStatus(rows::kIcon, path + status::kLinkNotWritten);
    else
      InstallFolderError_ = os::WithoutTrailingLineBreaks(error.Message());
    return false;
  }
}

os::Folder& TThreadAppData::InstallFolder() {
  if (!InstallFolder_) throw std::logic_error("the install folder is not held");
  return *InstallFolder_;
}

void TThreadAppData::ReleaseInstallFolders() {
  InstallFolder_.reset();
  InstallParent_.reset();
}

bool TThreadAppData::BackupDatabase(const std::wstring& databasePath) {
  os::System& system = os::Sys();
  std::wstring backup = paths::kBackupFolder;
  try {
    // The backup folder gets the root's security: users may read the
    // backups, not change them.
    const std::unique_ptr<os::Folder> backups = EnsureFolder(
        InstallFolder(), NameOf(paths::kBackupFolder), os::FolderSecurity::AdministratorsOnly);
    const std::wstring name = L"MORIVANE_Database_" + Stamp(system.Now()) + L".accdb";
    backup += L"\\" + name;
    // Read as one plain file: never through a link or a second name.
    const std::unique_ptr<os::ReadableFile> source = lock_retry::RetryWhileLocked(
        [&] { return InstallFolder().OpenRead(NameOf(databasePath)); });
    // An older backup of the same name is never replaced.
    const bool copied = CopyIntoPlace(*source, *backups, name, false, BackupTemporary());
    install_log::Backup(backup, copied);
    return copied;
  } catch (const base::Exception& error) {
    install_log::Step(L"backup " + backup + L": " + os::WithoutTrailingLineBreaks(error.Message()));
    // No backup, so the database is not replaced.
    return false;
  } catch (...) {
    install_log::Step(L"backup: failed");
    return false;
  }
}
