#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "os/InstanceGuard.h"

namespace os {

// A failed operating-system call, with the system's message text.
class Error : public base::Exception {
 public:
  Error(std::wstring message, uint32_t code) : base::Exception(std::move(message)), code_(code) {}
  uint32_t Code() const { return code_; }

 private:
  uint32_t code_;
};

// A file opened for writing. Its writes may go on behind the caller's back:
// the bytes given to Write stay the caller's to keep unchanged until the next
// call on the file, and a failure shows at that call at the latest. The
// destructor waits for what is in hand and closes the file, unchecked, unless
// FlushAndClose was called.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Write(const uint8_t* data, size_t size) = 0;  // throws Error
  // What was written so far goes to the disk (perhaps still after the call
  // returns). Throws Error.
  virtual void Flush() = 0;
  // After what is in hand, empties the file through its handle: the next
  // write goes to its start. Throws Error.
  virtual void Truncate() = 0;
  // Everything written is on the disk, then the file is closed. Throws Error
  // when a write, the flush or the close failed (the file is closed all the
  // same).
  virtual void FlushAndClose() = 0;
};

// No bound on what ReadFile reads.
inline constexpr size_t kWholeFile = SIZE_MAX;

// A started process, owned until destruction (which closes its handles).
class Process {
 public:
  enum class WaitResult { Ended, TimedOut, Failed };
  virtual ~Process() = default;
  virtual WaitResult Wait(uint32_t milliseconds) = 0;  // UINT32_MAX: no time-out
  // The exit code once the process has ended; nothing before or when the
  // system cannot tell.
  virtual std::optional<uint32_t> ExitCode() { return std::nullopt; }
};

// A file kept open so that no other process can write, replace or delete it
// while we rely on what was checked; the destructor lets go of it.
class Folder;

class HeldFile {
 public:
  virtual ~HeldFile() = default;
  // The common name (CN) in the subject of the certificate that signed it.
  virtual std::wstring Signer() const = 0;
  // False when whether a certificate of its chain was revoked could not be
  // learnt (no network, no revocation list named) and nothing else was wrong.
  virtual bool RevocationChecked() const { return true; }
};

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// The native processor architectures that matter here.
inline constexpr uint16_t kArchitectureIntel = 0;
inline constexpr uint16_t kArchitectureAmd64 = 9;
inline constexpr uint16_t kArchitectureArm64 = 12;

// What ShellExecuteExW is asked to do.
struct ShellStart {
  std::wstring verb;  // empty: the file's default verb
  std::wstring file;
  std::wstring parameters;  // empty: none
  void* ownerWindow = nullptr;
  int show = 1;  // SW_SHOWNORMAL
  // False: SEE_MASK_FLAG_NO_UI, the shell shows no error box of its own.
  bool errorUi = true;
};

// What CreateProcessW is asked to do: the program by its full path (the
// command line never decides which file starts), its command line as the
// program reads it, the folder it starts in and its whole environment, each
// entry "name=value", in the order Windows wants an environment block.
struct ProcessStart {
  std::wstring application;
  std::wstring commandLine;
  std::wstring currentDirectory;
  std::vector<std::wstring> environment;
  int show = 5;  // SW_SHOW
};

// What the system tells about itself, for the environment of a program we
// start; each from a system call, empty when the call fails.
struct MachineFacts {
  std::wstring windowsFolder;  // GetSystemWindowsDirectoryW
  std::wstring systemFolder;   // GetSystemDirectoryW
  // The known folders as this program sees them (a 32-bit program on 64-bit
  // Windows sees the x86 ones as ProgramFiles), and the native ones.
  std::wstring programFiles;
  std::wstring programFilesX86;
  std::wstring programFilesNative;
  std::wstring commonFiles;
  std::wstring commonFilesX86;
  std::wstring commonFilesNative;
  std::wstring programData;
  std::wstring publicFolder;
  std::wstring profile;
  std::wstring roamingAppData;
  std::wstring localAppData;
  std::wstring computerName;
  std::wstring userName;
  // GetSystemInfo: as this program sees the processor.
  uint16_t architecture = 0;
  uint16_t processorLevel = 0;
  uint16_t processorRevision = 0;
  uint32_t processors = 0;
  // Under Wine only (its ntdll says so): this process's own environment,
  // "name=value" each. Empty on Windows.
  std::vector<std::wstring> wineEnvironment;
};

// The take-over privileges (restore, take ownership) enabled for the calling
// thread only, until destruction.
class PrivilegeScope {
 public:
  virtual ~PrivilegeScope() = default;
};

struct ShellStartResult {
  bool succeeded = false;  // ShellExecuteExW returned non-zero
  intptr_t instApp = 0;    // hInstApp as a signed number
  std::unique_ptr<Process> process;
};

// The operating-system services that the programs use. The Win32
// implementation makes exactly the calls the installer's design names; tests
// use fakes.
class System {
 public:
  virtual ~System() = default;

  // Files and folders. Paths are as the program writes them (relative ones
  // against the current directory).
  virtual bool FileExists(const std::wstring& path) = 0;       // a file, not a folder
  virtual bool DirectoryExists(const std::wstring& path) = 0;  // a link to a folder counts
  // The whole file, opened so that others may read but not write. Throws
  // Error, also when the file holds more than limit bytes.
  virtual std::vector<uint8_t> ReadFile(const std::wstring& path, size_t limit) = 0;
  // Bytes in the system's ANSI code page, as UTF-16.
  virtual std::wstring DecodeAnsi(const std::vector<uint8_t>& bytes) = 0;
  // GetFullPathNameW: the path made absolute against the current directory;
  // empty when the system cannot form it.
  virtual std::wstring FullPath(const std::wstring& path) = 0;

  // The existing folder at an absolute path, held (see Folder); the last
  // element is not followed when it is a link (kErrorLinkRefused). Throws
  // Error.
  virtual std::unique_ptr<Folder> OpenFolder(const std::wstring& path) = 0;
  // SHGetKnownFolderPath(FOLDERID_ProgramData): the machine's folder for
  // programs' data, which only administrators may change; never taken from
  // the environment, which the user sets. Nothing when the system cannot tell.
  virtual std::optional<std::wstring> ProgramDataFolder() = 0;
  // GetSystemTimeAsFileTime: 100-ns units since 1601-01-01 UTC.
  virtual uint64_t SystemTimeNow() = 0;
  // 32 hexadecimal digits that nobody can foresee (a new random GUID's);
  // empty when the system cannot make them.
  virtual std::wstring RandomText() = 0;

  // GetTempPathW with a 260-character buffer: the text, or nothing when it returns 0.
  virtual std::optional<std::wstring> TempPath() = 0;
  virtual LocalTime Now() = 0;
  virtual uint16_t NativeArchitecture() = 0;
  // "major.minor.build" of the running Windows; empty when it cannot tell.
  virtual std::wstring WindowsVersion() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;

  // Whether HKEY_LOCAL_MACHINE\subKey opens with KEY_READ (the key is closed again).
  virtual bool LocalMachineKeyOpens(const std::wstring& subKey) = 0;

  // CreateProcessW as asked, with a Unicode environment block and no
  // inherited handles. On failure the result is null and error holds
  // GetLastError().
  virtual std::unique_ptr<Process> CreateProcess(const ProcessStart& start, uint32_t& error) = 0;
  virtual MachineFacts Machine() = 0;
  // Throws Error (ERROR_PRIVILEGE_NOT_HELD when the token lacks them).
  virtual std::unique_ptr<PrivilegeScope> TakeOverPrivileges() = 0;
  // FormatMessageW's text for a system error code (512 characters at most).
  virtual std::wstring SystemMessage(uint32_t code) = 0;

  // The file, held open for reading only, when its Authenticode signature and
  // the signer's chain verify against the trusted roots and no certificate of
  // the chain but the root is revoked (see JudgeTrust); null otherwise. A
  // program started while held is the program that was checked.
  virtual std::unique_ptr<HeldFile> HoldIfSigned(const std::wstring& path) = 0;

  // SHGetSpecialFolderPathW(CSIDL_COMMON_DESKTOPDIRECTORY), without creating it.
  virtual std::optional<std::wstring> CommonDesktopFolder() = 0;

  // CheckTokenMembership: the running token is a member of BUILTIN\Administrators
  // (false also when the system cannot tell).
  virtual bool IsAdministrator() = 0;
  // ProcessIdToSessionId: this process runs in session 0, the services'
  // session, where no user sees a window (false when the system cannot tell).
  virtual bool InSessionZero() = 0;
  // The one-installer-at-a-time guard, taken without waiting: held unless
  // another installer holds it (see InstanceGuard). Never throws.
  virtual std::unique_ptr<InstanceGuard> HoldInstanceGuard() = 0;
};

// The system the program runs on; tests install a fake.
System& Sys();
void SetSystem(System* system);

}  // namespace os
