#include "installer/folders/InstallFolders.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "installer/folders/LockRetry.h"
#include "installer/folders/OwnFolders.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/StatusTexts.h"
#include "installer/job/TThreadAppData.h"
#include "installer/log/InstallLog.h"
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

namespace {

// Removes what earlier runs left of the file's temporaries in the folder (a
// link goes as a link, where the system lets it). Nothing is waited for:
// this run's temporaries have names of their own, so a leftover that stays
// is in nobody's way.
void RemoveLeftovers(os::Folder& folder, const std::vector<std::wstring>& names) {
  std::vector<std::wstring> entries;
  try {
    entries = folder.List();
  } catch (const os::Error&) {
    return;
  }
  for (const std::wstring& entry : entries)
    for (const std::wstring& name : names)
      if (IsTemporaryOf(entry, name)) folder.Remove(entry);
}

void LogSteps(const std::vector<std::wstring>& steps) {
  for (const std::wstring& step : steps) install_log::Step(step);
}

}  // namespace

void RemoveInstallTemporaries(os::Folder& installFolder) {
  RemoveLeftovers(installFolder,
                  {NameOf(paths::kIcon), NameOf(paths::kApplication), NameOf(paths::kDatabase)});
  const std::optional<os::EntryInfo> backups = installFolder.Inspect(NameOf(paths::kBackupFolder));
  if (!backups || !backups->directory || backups->link) return;
  try {
    RemoveLeftovers(*installFolder.OpenFolder(NameOf(paths::kBackupFolder), false),
                    {NameOf(paths::kDatabase)});
  } catch (const os::Error&) {
    // Left for a later run.
  }
}

std::unique_ptr<os::Folder> TThreadAppData::EnsureFolder(os::Folder& parent,
                                                         const std::wstring& name,
                                                         os::FolderSecurity security) {
  std::vector<std::wstring> steps;
  try {
    OwnFolder made = MakeOrTakeFolder(parent, name, security, steps);
    LogSteps(steps);
    return std::move(made.folder);
  } catch (...) {
    LogSteps(steps);
    throw;
  }
}

void TThreadAppData::CarryOverDatabase(os::Folder& from) {
  const std::wstring name = NameOf(paths::kDatabase);
  const std::wstring source = from.Path() + L"\\" + name;
  try {
    if (!from.Inspect(name) || InstallFolder().Inspect(name)) return;
    // The file's content, read as one plain file: not what a link leads to,
    // nor a file that is also someone else's under a second name.
    const std::unique_ptr<os::ReadableFile> database = from.OpenRead(name);
    const bool copied = CopyIntoPlace(*database, InstallFolder(), name, false, TemporaryFor(name));
    install_log::Step(L"database " + source + (copied ? L": carried over" : L": not carried over"));
  } catch (const os::Error& error) {
    install_log::Step(L"database " + source + L": not carried over: " +
                      install_log::OneLine(error.Message()));
  }
}

bool TThreadAppData::EnsureInstallFolders() {
  ReleaseInstallFolders();
  std::wstring path = paths::kInstallParent;
  try {
    std::unique_ptr<os::Folder> drive = os::Sys().OpenFolder(FolderOf(path) + L"\\");
    std::vector<std::wstring> steps;
    OwnFolder parent;
    OwnFolder root;
    try {
      parent =
          MakeOrTakeFolder(*drive, NameOf(path), os::FolderSecurity::AdministratorsOnly, steps);
      path = paths::kInstallRoot;
      root = MakeOrTakeFolder(*parent.folder, NameOf(path), os::FolderSecurity::UsersCreate, steps);
    } catch (...) {
      LogSteps(steps);
      throw;
    }
    LogSteps(steps);
    InstallParent_ = std::move(parent.folder);
    InstallFolder_ = std::move(root.folder);
    // The user's database in a folder moved aside stays the user's data: the
    // install folder moved itself, or the one inside the parent moved.
    try {
      const std::wstring installRoot = NameOf(paths::kInstallRoot);
      std::unique_ptr<os::Folder> earlier;
      if (!root.setAside.empty()) {
        earlier = InstallParent_->OpenFolder(root.setAside, false);
      } else if (!parent.setAside.empty()) {
        const std::unique_ptr<os::Folder> earlierParent = drive->OpenFolder(parent.setAside, false);
        if (earlierParent->Inspect(installRoot))
          earlier = earlierParent->OpenFolder(installRoot, false);
      }
      if (earlier) CarryOverDatabase(*earlier);
    } catch (const os::Error& error) {
      install_log::Step(L"database: not carried over: " + install_log::OneLine(error.Message()));
    }
    return true;
  } catch (const os::Error& error) {
    InstallFolder_.reset();
    InstallParent_.reset();
    install_log::Step(L"folder " + path + L": " + os::WithoutTrailingLineBreaks(error.Message()));
    if (const auto* notMoved = dynamic_cast<const NotMovableAside*>(&error))
      SetStatus(rows::kIcon, notMoved->Path() + status::kNotMovedAside);
    else if (error.Code() == os::kErrorLinkRefused)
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
