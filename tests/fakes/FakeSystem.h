#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/Folder.h"
#include "os/System.h"

// An in-memory machine: files, folders, registry keys and programs. Every
// call is logged so tests can assert what the code under test did.
class FakeSystem : public os::System {
 public:
  FakeSystem();
  ~FakeSystem() override;

  std::map<std::wstring, std::vector<uint8_t>> files;
  std::set<std::wstring> directories;
  std::set<std::wstring> lockedFiles;    // held open by another program
  std::set<std::wstring> openFiles;      // being written
  std::set<std::wstring> readOnlyFiles;  // FILE_ATTRIBUTE_READONLY
  // Written (or copied) but not yet flushed: after a power cut their content
  // is anybody's guess.
  std::set<std::wstring> unflushed;
  std::multiset<std::wstring> heldFiles;  // held through HoldIfSigned: readable only
  std::set<std::wstring> registryKeys;
  // Junctions and symbolic links among the folders, with their owners' SIDs.
  std::map<std::wstring, std::wstring> links;
  // Files whose name is a link (a symbolic link to a file), and files that
  // have a second name elsewhere (a hard link).
  std::set<std::wstring> fileLinks;
  std::set<std::wstring> secondNames;
  // Owners' SIDs of folders; a folder not named here is owned by
  // Administrators.
  std::map<std::wstring, std::wstring> owners;
  // The security that Folder::Protect put on a folder.
  std::map<std::wstring, os::FolderSecurity> security;
  // Folders held open through os::Folder (each open counts).
  std::multiset<std::wstring> heldFolders;
  // Last-write times of files (FILETIME units); a file written through a
  // folder gets fileTimeNow.
  std::map<std::wstring, uint64_t> lastWrites;
  uint64_t fileTimeNow = 134100000000000000ull;
  std::wstring randomText = L"0123456789ABCDEF0123456789ABCDEF";
  std::optional<std::wstring> programData = L"C:\\ProgramData";
  // The run folders made and not yet deleted.
  std::set<std::wstring> runFolders;
  int runFoldersMade = 0;
  // The signer's name of a verified file: from signers, or defaultSigner.
  std::map<std::wstring, std::wstring> signers;
  std::wstring defaultSigner = L"Microsoft Corporation";
  // Verified files whose revocation could not be checked.
  std::set<std::wstring> revocationUnchecked;
  std::optional<std::wstring> tempPath = L"C:\\Temp\\";
  std::wstring currentDirectory = L"C:\\Setup";  // what relative paths resolve against
  std::optional<std::wstring> desktop = L"C:\\Users\\Public\\Desktop";
  os::LocalTime now{2026, 12, 15, 9, 5, 7};
  uint16_t architecture = os::kArchitectureAmd64;
  std::wstring windowsVersion = L"10.0.19045";
  int virtualScreenWidth = 1024;
  // The running token and its session.
  bool administrator = true;
  bool sessionZero = false;
  // The one-installer guard: which kind this machine gives, whether another
  // installer holds it, and how many guards the code under test holds now (a
  // second one asked meanwhile is held by another too).
  std::wstring guardKind = L"private namespace MORIVane\\Installer";
  bool guardHeldByAnother = false;
  int guardsHeld = 0;
  std::vector<std::wstring> log;
  // Every program that CreateProcess or ShellExecute did start, in order.
  struct Start {
    std::wstring program;  // as given (the application name, or the command line's first part)
    bool held;             // held through HoldIfSigned at that moment
    bool privileged;       // the take-over privileges were enabled at that moment
  };
  std::vector<Start> starts;
  // What CreateProcess was asked, every call.
  std::vector<os::ProcessStart> processStarts;
  // What Machine tells.
  os::MachineFacts machine;
  // Take-over privilege scopes open now (logged "Privileges on"/"off").
  int privilegeScopes = 0;
  bool privilegesHeld = true;  // false: TakeOverPrivileges fails as without them

  // Hooks for processes and the shell; defaults: nothing can be started.
  std::function<std::unique_ptr<os::Process>(const os::ProcessStart&, uint32_t&)> onCreateProcess;
  std::function<os::ShellStartResult(const os::ShellStart&)> onShellExecute;
  // Whether a file's signature verifies; default: every file's does.
  std::function<bool(const std::wstring&)> onVerify = [](const std::wstring&) { return true; };
  // Called before a file's existence is looked at, by path or in a held
  // folder (not logged: every run looks at many).
  std::function<void(const std::wstring& path)> onFileExists;
  std::function<void(uint32_t milliseconds)> onSleep;  // after the pause is logged
  // Returns false to make the named operation on the path fail.
  std::function<bool(const std::wstring& op, const std::wstring& path)> allow =
      [](const std::wstring&, const std::wstring&) { return true; };

  void AddFile(const std::wstring& path, const std::string& content);
  // Replaces the folder by a link that its owner made, as a user would
  // between two steps of the installer; false (nothing changed) while the
  // folder is held, as Windows refuses to rename or delete it then.
  bool SwapForLink(const std::wstring& folder, const std::wstring& owner);
  std::string Content(const std::wstring& path) const;
  // What another program's CopyFileW would do (content and attributes,
  // nothing flushed, no read-only or used file overwritten).
  bool CopyAsAnotherProgram(const std::wstring& from, const std::wstring& to, bool failIfExists);

  bool FileExists(const std::wstring& path) override;
  bool DirectoryExists(const std::wstring& path) override;
  std::vector<uint8_t> ReadFile(const std::wstring& path, size_t limit) override;
  std::wstring DecodeAnsi(const std::vector<uint8_t>& bytes) override;
  std::wstring FullPath(const std::wstring& path) override;
  std::unique_ptr<os::Folder> OpenFolder(const std::wstring& path) override;
  std::optional<std::wstring> ProgramDataFolder() override;
  uint64_t SystemTimeNow() override;
  std::wstring RandomText() override;
  std::optional<std::wstring> TempPath() override;
  os::LocalTime Now() override;
  uint16_t NativeArchitecture() override;
  std::wstring WindowsVersion() override;
  void Sleep(uint32_t milliseconds) override;
  bool LocalMachineKeyOpens(const std::wstring& subKey) override;
  std::unique_ptr<os::Process> CreateProcess(const os::ProcessStart& start,
                                             uint32_t& error) override;
  os::MachineFacts Machine() override;
  std::unique_ptr<os::PrivilegeScope> TakeOverPrivileges() override;
  std::wstring SystemMessage(uint32_t code) override;
  std::unique_ptr<os::HeldFile> HoldIfSigned(const std::wstring& path) override;
  std::optional<std::wstring> CommonDesktopFolder() override;
  bool IsAdministrator() override;
  bool InSessionZero() override;
  std::unique_ptr<os::InstanceGuard> HoldInstanceGuard() override;

  // The launcher's window and shell services (its own system object forwards here).
  os::ShellStartResult ShellExecute(const os::ShellStart& start);
  int VirtualScreenWidth();
  bool HideAsToolWindow(void* window);

 private:
  friend class FakeFolder;
  bool Allowed(const std::wstring& op, const std::wstring& path);
  bool Held(const std::wstring& path);
  // Open elsewhere, being written, or held: no rename, delete or write.
  bool InUse(const std::wstring& path);
};

// Installs a system for the lifetime of a test.
class ScopedSystem {
 public:
  explicit ScopedSystem(os::System& system) { os::SetSystem(&system); }
  ~ScopedSystem() { os::SetSystem(nullptr); }
};
