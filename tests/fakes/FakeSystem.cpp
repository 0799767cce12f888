/*
 * Simulates files, folders, registry keys, processes and privileges with containers and values
 * that a test sets and inspects. Operations that go through Allowed are logged and then put to the
 * allow hook, so a test can fail a single step; others log directly or just return a preset value.
 * Held files, privileges and instance guards are objects whose lifetime stands for the hold. They
 * refer back to this system's sets, counts or log, so they must be destroyed before it.
 */
#include "tests/fakes/FakeSystem.h"

#include "os/Text.h"
#include "tests/fakes/FakeFile.h"
#include "tests/fakes/FakeFolder.h"

namespace {

// "C:\a\b.txt" gives "C:\a"; a bare "b.txt" gives an empty string, which stands for the current
// directory.
std::wstring ParentOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Lets go of its path when destroyed, like closing the handle.
class FakeHeldFile : public os::HeldFile {
 public:
  FakeHeldFile(std::multiset<std::wstring>& held, std::vector<std::wstring>& log, std::wstring path,
               std::wstring signer, bool revocationChecked)
      : held_(held),
        log_(log),
        path_(std::move(path)),
        signer_(std::move(signer)),
        revocationChecked_(revocationChecked) {
    held_.insert(path_);
  }
  std::wstring Signer() const override { return signer_; }
  bool RevocationChecked() const override { return revocationChecked_; }
  ~FakeHeldFile() override {
    // Erases through an iterator to drop a single entry. Erasing by value would also end the hold
    // of another object on the same path.
    held_.erase(held_.find(path_));
    log_.push_back(L"Release " + path_);
  }

 private:
  std::multiset<std::wstring>& held_;
  std::vector<std::wstring>& log_;
  std::wstring path_;
  std::wstring signer_;
  bool revocationChecked_;
};

// The program of a command line: its quoted or its first part.
std::wstring ProgramOf(const std::wstring& commandLine) {
  // In "a b" /s the closing quote is at 4, so 3 characters from position 1 give a b without its
  // quotes.
  if (!commandLine.empty() && commandLine.front() == L'"')
    return commandLine.substr(1, commandLine.find(L'"', 1) - 1);
  // Without a space, find returns npos and substr takes the whole line.
  return commandLine.substr(0, commandLine.find(L' '));
}

class FakeInstanceGuard : public os::InstanceGuard {
 public:
  // A null held_ marks a guard that another holds; it neither raises nor lowers the count.
  FakeInstanceGuard(int& held, bool heldByAnother, std::wstring kind)
      : held_(heldByAnother ? nullptr : &held), kind_(std::move(kind)) {
    if (held_) ++*held_;
  }
  ~FakeInstanceGuard() override {
    if (held_) --*held_;
  }
  bool HeldByAnother() const override { return held_ == nullptr; }
  std::wstring Kind() const override { return kind_; }

 private:
  int* held_;
  std::wstring kind_;
};

}  // namespace

FakeSystem::FakeSystem() = default;
FakeSystem::~FakeSystem() = default;

bool FakeSystem::Allowed(const std::wstring& op, const std::wstring& path) {
  // Logged before the hook is asked, so refused operations appear in the log too.
  log.push_back(op + L" " + path);
  return allow(op, path);
}

// Sets up the file directly, with no log entry and no question to allow; existing content is
// replaced.
void FakeSystem::AddFile(const std::wstring& path, const std::string& content) {
  files[path] = std::vector<uint8_t>(content.begin(), content.end());
}

std::string FakeSystem::Content(const std::wstring& path) const {
  const auto it = files.find(path);
  // A missing file and an empty one both give an empty string; FileExists tells them apart.
  return it == files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

bool FakeSystem::FileExists(const std::wstring& path) {
  // The hook runs first, so a test can add or remove the file just before the answer.
  if (onFileExists) onFileExists(path);
  return files.count(path) != 0;
}

bool FakeSystem::DirectoryExists(const std::wstring& path) {
  return directories.count(path) != 0;
}

bool FakeSystem::Held(const std::wstring& path) {
  // Compared as full paths: with the current directory C:\run, a held "a.exe" also matches
  // "C:\run\a.exe".
  for (const std::wstring& held : heldFiles)
    if (FullPath(held) == FullPath(path)) return true;
  return false;
}

bool FakeSystem::InUse(const std::wstring& path) {
  return lockedFiles.count(path) || openFiles.count(path) || Held(path);
}

bool FakeSystem::CopyAsAnotherProgram(const std::wstring& from, const std::wstring& to,
                                      bool failIfExists) {
  // The hook sees both paths as one text, "from -> to".
  if (!Allowed(L"CopyFile", from + L" -> " + to)) return false;
  const auto source = files.find(from);
  if (source == files.end() || openFiles.count(from)) return false;
  if (failIfExists && files.count(to)) return false;
  if (InUse(to) || readOnlyFiles.count(to)) return false;
  const std::wstring parent = ParentOf(to);
  // The copy does not create folders; a target without a folder part needs no entry in
  // directories.
  if (!parent.empty() && !directories.count(parent)) return false;
  files[to] = source->second;
  // The read-only mark goes along with the copy, as it does on Windows, so a later copy onto the
  // same target is refused.
  if (readOnlyFiles.count(from)) readOnlyFiles.insert(to);
  unflushed.insert(to);
  return true;
}

std::vector<uint8_t> FakeSystem::ReadFile(const std::wstring& path, size_t limit) {
  // A refusal by the hook looks like a file in use: both throw error 32.
  if (!Allowed(L"ReadFile", path) || lockedFiles.count(path) || openFiles.count(path))
    throw os::Error(L"プロセスはファイルにアクセスできません。", 32);
  const auto it = files.find(path);
  if (it == files.end()) throw os::Error(L"指定されたファイルが見つかりません。", 2);
  // The limit itself is still allowed: with a limit of 10, 10 bytes are read and 11 throw.
  if (it->second.size() > limit) throw os::Error(L"ファイルが大きすぎます。", 223);
  return it->second;
}

// The fake's ANSI code page is UTF-8, which keeps test fixtures readable.
std::wstring FakeSystem::DecodeAnsi(const std::vector<uint8_t>& bytes) {
  return os::FromUtf8(std::string(bytes.begin(), bytes.end()));
}

std::wstring FakeSystem::FullPath(const std::wstring& path) {
  // Asks the hook without logging, and reports failure by an empty string instead of throwing.
  if (!allow(L"FullPath", path)) return std::wstring();
  // A drive letter or a leading backslash makes a path absolute. Nothing is normalized, so ".."
  // parts stay as they are.
  const bool absolute = (path.size() >= 2 && path[1] == L':') || path.rfind(L"\\", 0) == 0;
  return absolute ? path : currentDirectory + L"\\" + path;
}

std::optional<std::wstring> FakeSystem::TempPath() {
  return tempPath;
}
os::LocalTime FakeSystem::Now() {
  return now;
}
uint16_t FakeSystem::NativeArchitecture() {
  return architecture;
}
std::wstring FakeSystem::WindowsVersion() {
  return windowsVersion;
}
void FakeSystem::Sleep(uint32_t milliseconds) {
  log.push_back(L"Sleep " + std::to_wstring(milliseconds));
  // No real time passes; the hook is where a test can change the state during a wait.
  if (onSleep) onSleep(milliseconds);
}

bool FakeSystem::LocalMachineKeyOpens(const std::wstring& subKey) {
  log.push_back(L"RegOpenKey " + subKey);
  return registryKeys.count(subKey) != 0;
}

std::unique_ptr<os::Process> FakeSystem::CreateProcess(const os::ProcessStart& start,
                                                       uint32_t& error) {
  log.push_back(L"CreateProcess " + start.commandLine);
  processStarts.push_back(start);
  // Set before the hook, so without one the start fails as file not found; the hook can put
  // another code here.
  error = 2;
  const std::wstring program =
      start.application.empty() ? ProgramOf(start.commandLine) : start.application;
  // Taken before the hook runs, which could change what is held. processStarts has every attempt,
  // starts just those that gave a process.
  const bool held = Held(program);
  std::unique_ptr<os::Process> process = onCreateProcess ? onCreateProcess(start, error) : nullptr;
  if (process) starts.push_back({program, held, privilegeScopes > 0});
  return process;
}

os::MachineFacts FakeSystem::Machine() {
  return machine;
}

namespace {

class FakePrivileges : public os::PrivilegeScope {
 public:
  explicit FakePrivileges(FakeSystem& system) : system_(system) {
    // A count rather than a flag, so that nested scopes keep the privileges on until the last one
    // ends.
    ++system_.privilegeScopes;
    system_.log.push_back(L"Privileges on");
  }
  ~FakePrivileges() override {
    --system_.privilegeScopes;
    system_.log.push_back(L"Privileges off");
  }

 private:
  FakeSystem& system_;
};

}  // namespace

std::unique_ptr<os::PrivilegeScope> FakeSystem::TakeOverPrivileges() {
  if (!privilegesHeld) throw os::Error(L"必要な特権がクライアントにありません。", 1314);
  return std::make_unique<FakePrivileges>(*this);
}

std::wstring FakeSystem::SystemMessage(uint32_t code) {
  // Ends in a line break, as Windows system messages do, so callers have to cope with it.
  return L"システム エラー " + std::to_wstring(code) + L"。\r\n";
}

os::ShellStartResult FakeSystem::ShellExecute(const os::ShellStart& start) {
  log.push_back(L"ShellExecute " + start.verb + L"|" + start.file + L"|" + start.parameters);
  const bool held = Held(start.file);
  os::ShellStartResult result =
      onShellExecute ? onShellExecute(start) : os::ShellStartResult{false, 2, nullptr};
  // ShellExecute reports success by an instApp above 32, so a result of 32 or less is not recorded
  // as a start.
  if (result.succeeded && result.instApp > 32)
    starts.push_back({start.file, held, privilegeScopes > 0});
  return result;
}

std::unique_ptr<os::HeldFile> FakeSystem::HoldIfSigned(const std::wstring& path) {
  log.push_back(L"Verify " + path);
  // Opened for reading, sharing reading only.
  if (!files.count(path) || lockedFiles.count(path) || openFiles.count(path)) return nullptr;
  if (!onVerify(path)) return nullptr;
  const auto signer = signers.find(path);
  // From here until the object goes, InUse reports the path and a copy onto it fails.
  return std::make_unique<FakeHeldFile>(heldFiles, log, path,
                                        signer == signers.end() ? defaultSigner : signer->second,
                                        !revocationUnchecked.count(path));
}

std::optional<std::wstring> FakeSystem::CommonDesktopFolder() {
  log.push_back(L"CommonDesktopFolder");
  return desktop;
}

bool FakeSystem::IsAdministrator() {
  return administrator;
}

bool FakeSystem::InSessionZero() {
  return sessionZero;
}

std::unique_ptr<os::InstanceGuard> FakeSystem::HoldInstanceGuard() {
  // While one guard lives, the next is told that another holds it. The first raises guardsHeld
  // from 0 to 1; a second leaves it at 1.
  return std::make_unique<FakeInstanceGuard>(guardsHeld, guardHeldByAnother || guardsHeld > 0,
                                             guardKind);
}

int FakeSystem::VirtualScreenWidth() {
  return virtualScreenWidth;
}

bool FakeSystem::HideAsToolWindow(void* window) {
  log.push_back(window ? L"HideAsToolWindow" : L"HideAsToolWindow null");
  return true;
}

std::unique_ptr<os::Folder> FakeSystem::OpenFolder(const std::wstring& path) {
  std::wstring key = FakeFolderKey(path);
  // A test may keep the current directory's files under relative names.
  const std::wstring current = currentDirectory + L"\\";
  // With the current directory C:\run and only "sub" in directories, "C:\run\sub" becomes "sub". A
  // folder known by its full path keeps that key.
  if (key.rfind(current, 0) == 0 && !directories.count(key) &&
      directories.count(key.substr(current.size())))
    key.erase(0, current.size());
  // The current directory itself gets the empty key unless the test lists it by its full path.
  if (key == currentDirectory && !directories.count(key)) key.clear();
  // Opening the current directory only to look at its names is not logged.
  const bool allowed = key.empty() ? allow(L"OpenFolder", key) : Allowed(L"OpenFolder", key);
  if (!allowed) throw os::Error(L"アクセスが拒否されました。", 5);
  // Checked before existence, so a link is reported as a link even if its path is not in
  // directories.
  if (links.count(key)) throw os::Error(L"リンクのため開きません。", os::kErrorLinkRefused);
  // Drive roots such as "C:" and the empty key exist without an entry in directories.
  const bool driveRoot = key.size() == 2 && key[1] == L':';
  if (!driveRoot && !key.empty() && !directories.count(key))
    throw os::Error(L"指定されたパスが見つかりません。", 3);
  return std::make_unique<FakeFolder>(*this, key);
}

std::optional<std::wstring> FakeSystem::ProgramDataFolder() {
  return programData;
}

uint64_t FakeSystem::SystemTimeNow() {
  return fileTimeNow;
}

std::wstring FakeSystem::RandomText() {
  return randomText;
}

bool FakeSystem::SwapForLink(const std::wstring& folder, const std::wstring& owner) {
  // A folder in heldFolders cannot be swapped. Otherwise the path exists as a link with the given
  // owner, and OpenFolder refuses it from then on.
  if (heldFolders.count(folder)) return false;
  directories.insert(folder);
  links[folder] = owner;
  return true;
}
