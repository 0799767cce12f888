/*
 * Plays a folder of a Windows file system in memory, so that tests can run file code and make its
 * steps fail. The content lives in the tables of the shared FakeSystem, keyed by path; a folder
 * object holds little more than its own key, so two objects on one path see the same files.
 * Operations typically build the child's path, ask the system's hook for permission, check what
 * kind of entry is there, and only then change the tables or throw os::Error. Files opened for
 * writing stay marked as open until closed, and a living folder object counts as a hold that stops
 * its folder from being moved. The system must outlive its folders.
 */
#include "tests/fakes/FakeFolder.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "tests/fakes/FakeFile.h"
#include "tests/fakes/FakeSystem.h"

namespace {

const wchar_t* const kAdministrators = L"S-1-5-32-544";

// The codes are Win32 ones, such as 5 (access denied), 32 (sharing violation) and 183 (already
// exists), so callers can branch on them as with real errors.
[[noreturn]] void Fail(const wchar_t* text, uint32_t code) {
  throw os::Error(text, code);
}

// Works on a copy of the bytes and of the entry's details taken at opening, so later changes to
// the file do not show in it.
class FakeReadable : public os::ReadableFile {
 public:
  FakeReadable(std::vector<uint8_t> bytes, os::EntryInfo info)
      : bytes_(std::move(bytes)), info_(info) {}
  size_t Read(uint8_t* data, size_t size) override {
    // Never reads past the end: a 10-byte file read 4 bytes at a time gives 4, 4, 2 and then 0.
    const size_t count = std::min(size, bytes_.size() - offset_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), count, data);
    offset_ += count;
    return count;
  }
  const os::EntryInfo& Info() const override { return info_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t offset_ = 0;
  os::EntryInfo info_;
};

}  // namespace

// Brings the spellings of one folder to one key: "C:\Data\" becomes "C:\Data", and the drive root
// "C:\" becomes "C:". Path puts the root's backslash back.
std::wstring FakeFolderKey(const std::wstring& path) {
  std::wstring key = path;
  while (!key.empty() && key.back() == L'\\') key.pop_back();
  return key;
}

FakeFolder::FakeFolder(FakeSystem& system, std::wstring key, bool runFolder)
    : system_(system), key_(std::move(key)), runFolder_(runFolder) {
  system_.heldFolders.insert(key_);
  if (runFolder_) system_.runFolders.insert(key_);
}

FakeFolder::~FakeFolder() {
  if (runFolder_) {
    // With everything below it, as far as nothing is in use.
    bool empty = true;
    // The trailing backslash keeps siblings out: for "C:\a", the file "C:\ab\x" does not match.
    const std::wstring prefix = key_ + L"\\";
    for (auto it = system_.files.begin(); it != system_.files.end();) {
      if (it->first.rfind(prefix, 0) != 0) {
        ++it;
      } else if (!system_.InUse(it->first)) {
        system_.readOnlyFiles.erase(it->first);
        system_.unflushed.erase(it->first);
        it = system_.files.erase(it);
      } else {
        empty = false;
        ++it;
      }
    }
    system_.log.push_back(L"RemoveRunFolder " + key_);
    system_.runFolders.erase(key_);
    // One file still in use keeps the folder and all directories below it, though the other files
    // are gone and the removal has been logged.
    if (empty) {
      for (auto it = system_.directories.begin(); it != system_.directories.end();)
        it = it->rfind(prefix, 0) == 0 ? system_.directories.erase(it) : std::next(it);
      system_.directories.erase(key_);
    }
  }
  // Erasing by iterator takes out a single entry, even where the container has equal keys for
  // several objects on one folder.
  system_.heldFolders.erase(system_.heldFolders.find(key_));
}

std::wstring FakeFolder::Path() const {
  // An empty key stands for the current directory. A bare "C:" needs its backslash, since on
  // Windows "C:" alone means the current directory of that drive.
  if (key_.empty()) return system_.currentDirectory;
  return system_.FullPath(key_.size() == 2 && key_[1] == L':' ? key_ + L"\\" : key_);
}

std::wstring FakeFolder::Owner() {
  const auto owner = system_.owners.find(key_);
  return owner == system_.owners.end() ? kAdministrators : owner->second;
}

void FakeFolder::Protect(os::FolderSecurity security) {
  // The operation's name tells the hook whether a privilege scope was open, so a test can refuse
  // the unprivileged call alone.
  if (!system_.Allowed(system_.privilegeScopes > 0 ? L"Protect" : L"Protect unprivileged", key_))
    Fail(L"アクセスが拒否されました。", 5);
  system_.security[key_] = security;
}

std::optional<os::EntryInfo> FakeFolder::Inspect(const std::wstring& name) {
  const std::wstring path = Child(name);
  // Runs before the tables are read, so a test can change the entry at this moment and this call
  // already sees the change.
  if (system_.onFileExists) system_.onFileExists(path);
  os::EntryInfo info;
  // A path can be in a link table and in directories or files at once; link and directory are then
  // both set. Callers must look at link first.
  info.link = system_.links.count(path) || system_.fileLinks.count(path);
  info.directory = system_.directories.count(path) != 0;
  const auto file = system_.files.find(path);
  if (!info.link && !info.directory && file == system_.files.end()) return std::nullopt;
  if (file != system_.files.end()) info.size = file->second.size();
  info.readOnly = system_.readOnlyFiles.count(path) != 0;
  info.names = system_.secondNames.count(path) ? 2 : 1;
  const auto written = system_.lastWrites.find(path);
  if (written != system_.lastWrites.end()) info.lastWrite = written->second;
  return info;
}

std::unique_ptr<os::Folder> FakeFolder::OpenFolder(const std::wstring& name, bool create) {
  const std::wstring path = Child(name);
  // A missing folder is created for administrators only; an existing one is opened with the
  // security it has. The hook sees either CreateFolder or OpenFolder, not both.
  if (create && !Taken(path)) return CreateFolder(name, os::FolderSecurity::AdministratorsOnly);
  if (!system_.Allowed(L"OpenFolder", path)) Fail(L"アクセスが拒否されました。", 5);
  if (system_.links.count(path) || system_.fileLinks.count(path))
    Fail(L"リンクのため開きません。", os::kErrorLinkRefused);
  if (system_.files.count(path)) Fail(L"ディレクトリ名が無効です。", 267);
  if (!system_.directories.count(path)) Fail(L"指定されたファイルが見つかりません。", 2);
  return std::make_unique<FakeFolder>(system_, path);
}

std::unique_ptr<os::Folder> FakeFolder::CreateFolder(const std::wstring& name,
                                                     os::FolderSecurity security) {
  const std::wstring path = Child(name);
  if (!system_.Allowed(L"CreateFolder", path)) Fail(L"アクセスが拒否されました。", 5);
  if (Taken(path)) Fail(L"既に存在するファイルを作成することはできません。", 183);
  // The security given in the create call: the folder never has another.
  system_.directories.insert(path);
  system_.security[path] = security;
  // Forgets the owner recorded for an earlier folder of this name, so Owner falls back to the
  // administrators.
  system_.owners.erase(path);
  return std::make_unique<FakeFolder>(system_, path);
}

std::vector<std::wstring> FakeFolder::List() {
  std::set<std::wstring> names;
  const std::wstring prefix = key_ + L"\\";
  const auto add = [&](const std::wstring& path) {
    // Direct children only: for "C:\a", "C:\a\b.txt" gives "b.txt" and "C:\a\b\c.txt" is skipped.
    // The set returns names sorted, and once each even if a path is in several tables.
    if (path.rfind(prefix, 0) == 0 && path.find(L'\\', prefix.size()) == std::wstring::npos)
      names.insert(path.substr(prefix.size()));
  };
  for (const auto& [path, content] : system_.files) add(path);
  for (const std::wstring& path : system_.directories) add(path);
  for (const auto& [path, owner] : system_.links) add(path);
  for (const std::wstring& path : system_.fileLinks) add(path);
  return std::vector<std::wstring>(names.begin(), names.end());
}

bool FakeFolder::Taken(const std::wstring& path) const {
  return system_.files.count(path) || system_.directories.count(path) ||
         system_.links.count(path) || system_.fileLinks.count(path);
}

// Moves a folder by rewriting the paths of everything in it. Rename has checked that the target is
// free. Both in-use checks come before the first change, so a refused move leaves the tables as
// they were.
void FakeFolder::MoveFolder(const std::wstring& source, const std::wstring& target) {
  const std::wstring below = source + L"\\";
  const auto inside = [&](const std::wstring& path) {
    return path == source || path.rfind(below, 0) == 0;
  };
  for (const std::wstring& held : system_.heldFolders)
    if (inside(held)) Fail(L"アクセスが拒否されました。", 5);
  for (const auto& [path, content] : system_.files)
    if (inside(path) && system_.InUse(path)) Fail(L"アクセスが拒否されました。", 5);
  // From "C:\a" to "C:\b", the path "C:\a\x" keeps its tail "\x" and becomes "C:\b\x".
  const auto moved = [&](const std::wstring& path) { return target + path.substr(source.size()); };
  const auto moveKeys = [&](std::set<std::wstring>& set) {
    // Keys are collected first, because erasing and inserting during the walk would disturb the
    // iteration.
    std::vector<std::wstring> keys;
    for (const std::wstring& key : set)
      if (inside(key)) keys.push_back(key);
    for (const std::wstring& key : keys) {
      set.erase(key);
      set.insert(moved(key));
    }
  };
  const auto moveEntries = [&](auto& map) {
    std::vector<std::wstring> keys;
    for (const auto& entry : map)
      if (inside(entry.first)) keys.push_back(entry.first);
    for (const std::wstring& key : keys) {
      // Takes the node out to change its key, which leaves the value in place without a copy.
      auto node = map.extract(key);
      node.key() = moved(key);
      map.insert(std::move(node));
    }
  };
  moveKeys(system_.directories);
  moveKeys(system_.readOnlyFiles);
  moveKeys(system_.secondNames);
  moveKeys(system_.fileLinks);
  moveEntries(system_.files);
  moveEntries(system_.owners);
  moveEntries(system_.security);
  moveEntries(system_.lastWrites);
  moveEntries(system_.links);
}

// Passes only an existing file that is no link and has no second name. Links are tested first
// because their path may also be in directories or files, which would give the wrong error.
void FakeFolder::CheckPlainFile(const std::wstring& path) const {
  if (system_.links.count(path) || system_.fileLinks.count(path))
    Fail(L"リンクのため開きません。", os::kErrorLinkRefused);
  if (system_.directories.count(path)) Fail(L"アクセスが拒否されました。", 5);
  if (!system_.files.count(path)) Fail(L"指定されたファイルが見つかりません。", 2);
  if (system_.secondNames.count(path)) Fail(L"別名を持つため開きません。", os::kErrorSecondName);
}

// The returned file writes straight into the vector in the files table, and its hooks use this
// folder object. Both the table entry and this object must therefore stay until the file is
// closed.
std::unique_ptr<os::WritableFile> FakeFolder::Writer(const std::wstring& path) {
  system_.openFiles.insert(path);
  system_.unflushed.insert(path);
  system_.lastWrites[path] = system_.fileTimeNow;
  return std::make_unique<FakeFile>(
      system_.files[path],
      [this, path] {
        if (!system_.Allowed(L"Write", path)) return false;
        system_.unflushed.insert(path);
        system_.lastWrites[path] = system_.fileTimeNow;
        return true;
      },
      [this, path] {
        // A refused flush leaves the file marked as unflushed; so does any later write after a
        // successful one.
        if (!system_.Allowed(L"Flush", path)) return false;
        system_.unflushed.erase(path);
        return true;
      },
      [this, path] { return system_.allow(L"Close", path); },
      [this, path] {
        // Runs on each way of closing, failed ones and the destructor included, so the path does
        // not stay marked as open.
        system_.openFiles.erase(path);
        system_.log.push_back(L"Close " + path);
      });
}

std::unique_ptr<os::WritableFile> FakeFolder::CreateFile(const std::wstring& name) {
  const std::wstring path = Child(name);
  if (!system_.Allowed(L"CreateFile", path)) Fail(L"アクセスが拒否されました。", 5);
  if (system_.files.count(path) || system_.directories.count(path) || system_.links.count(path) ||
      system_.fileLinks.count(path))
    Fail(L"ファイルが存在します。", 80);
  // The empty file exists from here on, even if nothing is ever written to it.
  system_.files[path].clear();
  return Writer(path);
}

std::unique_ptr<os::ReadableFile> FakeFolder::OpenRead(const std::wstring& name) {
  const std::wstring path = Child(name);
  if (!system_.Allowed(L"OpenRead", path)) Fail(L"プロセスはファイルにアクセスできません。", 32);
  CheckPlainFile(path);
  if (system_.lockedFiles.count(path) || system_.openFiles.count(path))
    Fail(L"プロセスはファイルにアクセスできません。", 32);
  // Reading marks nothing as open, so several readers can share a file. Inspect also runs the
  // onFileExists hook here.
  return std::make_unique<FakeReadable>(system_.files[path], *Inspect(name));
}

std::vector<uint8_t> FakeFolder::ReadFile(const std::wstring& name, size_t limit) {
  const std::unique_ptr<os::ReadableFile> file = OpenRead(name);
  // The limit is inclusive: with a limit of 10, a file of 10 bytes is read and one of 11 fails.
  if (file->Info().size > limit) Fail(L"ファイルが大きすぎます。", 223);
  return system_.files[Child(name)];
}

std::unique_ptr<os::WritableFile> FakeFolder::OpenAppend(const std::wstring& name, uint64_t& size) {
  const std::wstring path = Child(name);
  if (!system_.Allowed(L"OpenAppend", path)) Fail(L"アクセスが拒否されました。", 5);
  // Creates the file only if no entry of any kind has the name, and before CheckPlainFile, which
  // would otherwise report it as missing. The caller then gets a size of 0.
  if (!system_.files.count(path) && !system_.links.count(path) && !system_.fileLinks.count(path) &&
      !system_.directories.count(path))
    system_.files[path].clear();
  CheckPlainFile(path);
  if (system_.InUse(path)) Fail(L"プロセスはファイルにアクセスできません。", 32);
  if (system_.readOnlyFiles.count(path)) Fail(L"アクセスが拒否されました。", 5);
  size = system_.files[path].size();
  return Writer(path);
}

void FakeFolder::Rename(const std::wstring& from, const std::wstring& to, bool replace) {
  const std::wstring source = Child(from);
  const std::wstring target = Child(to);
  if (!system_.Allowed(L"Rename", source + L" -> " + target))
    Fail(L"アクセスが拒否されました。", 5);
  if (system_.links.count(source) || system_.fileLinks.count(source))
    Fail(L"リンクのため開きません。", os::kErrorLinkRefused);
  if (system_.directories.count(source)) {
    // A folder never replaces anything, whatever the replace argument says.
    if (Taken(target)) Fail(L"既に存在するファイルを作成することはできません。", 183);
    MoveFolder(source, target);
    return;
  }
  if (!system_.files.count(source)) Fail(L"指定されたファイルが見つかりません。", 2);
  if (system_.InUse(source)) Fail(L"プロセスはファイルにアクセスできません。", 32);
  const bool taken = system_.files.count(target) || system_.fileLinks.count(target) ||
                     system_.links.count(target) || system_.directories.count(target);
  if (taken) {
    if (!replace) Fail(L"既に存在するファイルを作成することはできません。", 183);
    // A link in the links table is refused as a target like a directory, whereas one in fileLinks
    // is replaced as a file name would be.
    if (system_.directories.count(target) || system_.links.count(target))
      Fail(L"アクセスが拒否されました。", 5);
    // As on Windows: a read-only or open file is not replaced.
    if (system_.InUse(target) || system_.readOnlyFiles.count(target))
      Fail(L"アクセスが拒否されました。", 5);
  }
  // The name replaced goes; whatever it led to, or its other name, stays.
  system_.fileLinks.erase(target);
  system_.secondNames.erase(target);
  system_.files[target] = std::move(system_.files[source]);
  system_.files.erase(source);
  system_.readOnlyFiles.erase(target);
  if (system_.readOnlyFiles.erase(source)) system_.readOnlyFiles.insert(target);
  // The target's own mark goes first, then the source's is carried over: erase returns 1 if there
  // was one. Content not yet flushed thus stays unflushed under its new name.
  system_.unflushed.erase(target);
  if (system_.unflushed.erase(source)) system_.unflushed.insert(target);
  system_.lastWrites.erase(target);
  const auto written = system_.lastWrites.find(source);
  if (written != system_.lastWrites.end()) {
    system_.lastWrites[target] = written->second;
    system_.lastWrites.erase(source);
  }
  if (system_.secondNames.erase(source)) system_.secondNames.insert(target);
}

// Reports a refusal as false instead of throwing. Plain directories are not removed, and a
// read-only mark does not protect a file.
bool FakeFolder::Remove(const std::wstring& name) {
  const std::wstring path = Child(name);
  if (!system_.Allowed(L"Remove", path)) return false;
  // Removing a link takes only the entries at its own path; what it leads to stays.
  if (system_.fileLinks.erase(path) || system_.links.erase(path)) {
    system_.directories.erase(path);
    system_.files.erase(path);
    return true;
  }
  if (!system_.files.count(path) || system_.InUse(path)) return false;
  system_.readOnlyFiles.erase(path);
  system_.unflushed.erase(path);
  system_.secondNames.erase(path);
  system_.lastWrites.erase(path);
  system_.files.erase(path);
  return true;
}

bool FakeFolder::SetReadOnly(const std::wstring& name, bool readOnly) {
  const std::wstring path = Child(name);
  if (!system_.Allowed(readOnly ? L"SetReadOnly" : L"ClearReadOnly", path))
    Fail(L"アクセスが拒否されました。", 5);
  CheckPlainFile(path);
  // The former state is returned, so a caller can put it back later.
  const bool had = system_.readOnlyFiles.count(path) != 0;
  if (readOnly)
    system_.readOnlyFiles.insert(path);
  else
    system_.readOnlyFiles.erase(path);
  return had;
}

std::unique_ptr<os::Folder> FakeFolder::CreateRunFolder() {
  system_.log.push_back(L"CreateRunFolder " + key_);
  if (!system_.allow(L"CreateRunFolder", key_)) Fail(L"アクセスが拒否されました。", 5);
  // One name while the last run's folder is gone, so that tests can name it.
  std::wstring path = key_ + L"\\MoriVane-run";
  // If the plain name is still taken, the count of run folders made so far is added: with the
  // first one left behind, the second ends in "run1".
  if (system_.directories.count(path)) path += std::to_wstring(system_.runFoldersMade);
  ++system_.runFoldersMade;
  system_.directories.insert(path);
  system_.security[path] = os::FolderSecurity::AdministratorsOnly;
  // The last argument makes the returned object delete the folder when it is destroyed.
  return std::make_unique<FakeFolder>(system_, path, true);
}
