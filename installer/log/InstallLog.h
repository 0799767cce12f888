#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/System.h"

// The installation log that a support person asks for: a header per run of
// the installer and one line per step, UTF-8, in "MoriVaneInstaller.log" of
// the installer's own folder in ProgramData (LogFile). Every call here is
// safe to make anywhere: nothing throws, and a line that cannot be written is
// lost without changing what the installation does.
namespace install_log {

inline constexpr const wchar_t* kFileName = L"MoriVaneInstaller.log";
// Past this size the log becomes "MoriVaneInstaller.log.1" and a new one starts.
inline constexpr uint64_t kCap = 1024 * 1024;

// The installation starts (page 3): the log may make its file now. Lines
// logged before are kept until then, and lost when the program ends first.
void Begin();
// The log file's full path, for telling the user where to look; empty when
// there is no log file (yet).
std::wstring FilePath();

// What a run's header tells.
struct RunFacts {
  std::wstring programVersion;
  std::wstring windowsVersion;  // empty when the system does not tell
  uint16_t architecture = 0;    // the native processor architecture
  int programBits = 0;          // 32 or 64
  bool media = false;           // a Data folder in the current directory
  std::wstring source;          // the server's address, or the Data folder's full path
};
RunFacts FactsOfThisRun();

// The lines as written, without the line break.
std::wstring HeaderLine(const os::LocalTime& time, const RunFacts& facts);
std::wstring StepLine(const os::LocalTime& time, const std::wstring& text);
// The URL without user name, password, query and fragment.
std::wstring UrlForLog(const std::wstring& url);
// One line: line breaks and other control characters become spaces, and
// surrounding blanks go.
std::wstring OneLine(const std::wstring& text);

// The header of this run, with FactsOfThisRun.
void RunStarted();
void Step(const std::wstring& text);

// The steps.
void Request(const std::wstring& method, const std::wstring& url, const std::wstring& asked,
             int status, const std::wstring& error, std::optional<uint64_t> bytes,
             int64_t milliseconds);
void Row(const std::wstring& row, const std::wstring& status);
void Question(const std::wstring& caption, int answer);
void Copy(const std::wstring& from, const std::wstring& to, bool done);
void Backup(const std::wstring& path, bool done);
// A downloaded program's signature: its signer when the chain verified,
// whether that signer is the publisher the program must come from, and
// whether revocation could be checked.
void Signature(const std::wstring& path, const std::optional<std::wstring>& signer, bool accepted,
               bool revocationChecked = true);
void Program(const std::wstring& what, bool started, uint32_t error,
             std::optional<uint32_t> exitCode);
void Shortcut(const std::wstring& path, const std::wstring& outcome);

// "0x80070005": a COM result as the system's documentation writes it.
std::wstring Hex(uint32_t value);

}  // namespace install_log
