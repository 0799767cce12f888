/*
 * Turns the installer's events into timestamped UTF-8 lines for the current log sink. The event
 * functions build their text and pass it to Step, which adds the time, makes it one line and hands
 * it to Write; RunStarted sends the run's header the same way through HeaderLine. A line is
 * dropped when there is no sink or no local time. Exceptions end inside the logging calls, so
 * callers need no handling of their own.
 */
#include "installer/log/InstallLog.h"

#include <mutex>

#include "installer/download/ServerAddress.h"
#include "installer/job/InstallerTexts.h"
#include "os/LogSink.h"
#include "os/Text.h"
#include "ui/MessageBox.h"

namespace install_log {
namespace {

// The version resource's file version.
constexpr const wchar_t* kProgramVersion = L"1.0.0.4";

// Pads on the left and never cuts: 7 with two digits gives "07", while a value that is already
// wider stays whole.
std::wstring Padded(int value, size_t digits) {
  std::wstring text = os::DecimalText(value);
  if (text.size() < digits) text.insert(0, digits - text.size(), L'0');
  return text;
}

std::wstring Stamp(const os::LocalTime& t) {
  return Padded(t.year, 4) + L"-" + Padded(t.month, 2) + L"-" + Padded(t.day, 2) + L" " +
         Padded(t.hour, 2) + L":" + Padded(t.minute, 2) + L":" + Padded(t.second, 2);
}

std::wstring ArchitectureName(uint16_t architecture) {
  switch (architecture) {
    case os::kArchitectureIntel:
      return L"32-bit (x86)";
    case os::kArchitectureAmd64:
      return L"64-bit (x64)";
    case os::kArchitectureArm64:
      return L"64-bit (ARM64)";
    default:
      // An architecture not named above still leaves its number in the header.
      return L"architecture " + os::DecimalText(architecture);
  }
}

std::wstring Answer(int answer) {
  switch (answer) {
    case ui::mb::IdOk:
      return L"OK";
    case ui::mb::IdYes:
      return L"Yes";
    case ui::mb::IdNo:
      return L"No";
    default:
      return L"result " + os::DecimalText(answer);
  }
}

// Two threads write: the worker and the UI thread. The lock also keeps the
// sink's file to one writer at a time.
std::mutex& WriteLock() {
  // Built on the first call, which C++ makes safe even when two threads arrive together.
  static std::mutex lock;
  return lock;
}

void Write(const std::wstring& line) {
  os::LogSink* sink = os::CurrentLogSink();
  if (!sink) return;
  // Converted before the lock is taken, so a thread holds it only for the append itself.
  const std::string text = os::ToUtf8(line + L"\r\n");
  const std::lock_guard lock(WriteLock());
  sink->Append(text);
}

// The local time, or nothing when the system cannot tell (no log then).
std::optional<os::LocalTime> Now() {
  try {
    return os::Sys().Now();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void Begin() {
  if (os::LogSink* sink = os::CurrentLogSink()) sink->Start();
}

std::wstring FilePath() {
  try {
    const os::LogSink* sink = os::CurrentLogSink();
    return sink ? sink->Path() : std::wstring();
  } catch (...) {
    return std::wstring();
  }
}

RunFacts FactsOfThisRun() {
  os::System& system = os::Sys();
  RunFacts facts;
  facts.programVersion = kProgramVersion;
  facts.windowsVersion = system.WindowsVersion();
  facts.architecture = system.NativeArchitecture();
  // The width of this program's own pointers, 4 * 8 = 32 or 8 * 8 = 64. It can differ from the
  // native architecture, as for a 32-bit program on 64-bit Windows.
  facts.programBits = static_cast<int>(sizeof(void*) * 8);
  facts.media = system.DirectoryExists(paths::kMediaFolder);
  facts.source = facts.media ? system.FullPath(paths::kMediaFolder) : kServerAddress;
  return facts;
}

std::wstring HeaderLine(const os::LocalTime& time, const RunFacts& facts) {
  return L"=== " + Stamp(time) + L" MoriVaneInstaller " + facts.programVersion + L", Windows " +
         (facts.windowsVersion.empty() ? L"(version unknown)" : facts.windowsVersion) + L" " +
         ArchitectureName(facts.architecture) + L", program " + os::DecimalText(facts.programBits) +
         L"-bit, " + (facts.media ? L"media mode " : L"server mode ") + OneLine(facts.source);
}

std::wstring StepLine(const os::LocalTime& time, const std::wstring& text) {
  // The text passes through OneLine so that a message with line breaks cannot start a second line
  // that looks like an entry of its own.
  return Stamp(time) + L" " + OneLine(text);
}

std::wstring UrlForLog(const std::wstring& url) {
  // Query and fragment go first, so a "/" or "@" inside them cannot mislead the search below.
  // Without either mark the whole URL is kept.
  std::wstring out = url.substr(0, url.find_first_of(L"?#"));
  // The authority ends at the first "/" after "//"; a user name and password
  // end at its last "@".
  const size_t start = out.find(L"//");
  if (start != std::wstring::npos) {
    const size_t from = start + 2;
    const size_t end = std::min(out.find(L'/', from), out.size());
    const size_t at = out.rfind(L'@', end == 0 ? 0 : end - 1);
    if (at != std::wstring::npos && at >= from) out.erase(from, at + 1 - from);
  }
  return out;
}

std::wstring OneLine(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  // Each control character becomes one space, so a line break of two characters inside the text
  // leaves two spaces.
  for (const wchar_t c : text) out.push_back(c < 0x20 || c == 0x7F ? L' ' : c);
  const size_t first = out.find_first_not_of(L' ');
  // Text of nothing but blanks and control characters comes out empty; the trimming below needs at
  // least one other character.
  if (first == std::wstring::npos) return std::wstring();
  return out.substr(first, out.find_last_not_of(L' ') - first + 1);
}

std::wstring Hex(uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out = L"0x";
  // Takes four bits at a time from the top, so there are always eight digits: 5 gives
  // "0x00000005".
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
  return out;
}

void RunStarted() {
  try {
    // Gathering the facts asks the system and may throw; the header is then left out and the run
    // goes on.
    if (const std::optional<os::LocalTime> now = Now()) Write(HeaderLine(*now, FactsOfThisRun()));
  } catch (...) {
    // The log never changes the installation.
  }
}

void Step(const std::wstring& text) {
  try {
    if (const std::optional<os::LocalTime> now = Now()) Write(StepLine(*now, text));
  } catch (...) {
    // The log never changes the installation.
  }
}

void Request(const std::wstring& method, const std::wstring& url, const std::wstring& asked,
             int status, const std::wstring& error, std::optional<uint64_t> bytes,
             int64_t milliseconds) {
  // Building the text can itself throw, before Step's own handler is reached, hence a handler here
  // and in the functions below.
  try {
    std::wstring text =
        method + L" " + UrlForLog(url) + (asked.empty() ? L"" : L" (" + asked + L")") + L": ";
    if (error.empty())
      text += os::DecimalText(status);
    else
      text += (status != 0 ? L"" : L"error: ") + error;
    if (bytes) text += L", " + os::DecimalText(static_cast<int64_t>(*bytes)) + L" bytes";
    Step(text + L" (" + os::DecimalText(milliseconds) + L" ms)");
  } catch (...) {
  }
}

void Row(const std::wstring& row, const std::wstring& status) {
  try {
    // An empty status stands for a row taken off the board.
    Step(L"row " + row + L": " + (status.empty() ? L"(removed)" : status));
  } catch (...) {
  }
}

void Question(const std::wstring& caption, int answer) {
  try {
    Step(L"question \"" + caption + L"\": " + Answer(answer));
  } catch (...) {
  }
}

void Copy(const std::wstring& from, const std::wstring& to, bool done) {
  try {
    Step(L"copy " + from + L" -> " + to + (done ? L": done" : L": failed"));
  } catch (...) {
  }
}

void Backup(const std::wstring& path, bool done) {
  try {
    Step(L"backup " + path + (done ? L": done" : L": failed"));
  } catch (...) {
  }
}

void Signature(const std::wstring& path, const std::optional<std::wstring>& signer, bool accepted,
               bool revocationChecked) {
  try {
    // Without a signer, accepted and revocationChecked are not looked at. With one, the line names
    // the signer even when it is not the expected publisher.
    if (!signer)
      Step(L"signature " + path + L": not verified");
    else
      Step(L"signature " + path + L": verified, signer \"" + *signer + L"\"" +
           (revocationChecked ? L"" : L", revocation not checked") +
           (accepted ? L"" : L", not the expected publisher"));
  } catch (...) {
  }
}

void Program(const std::wstring& what, bool started, uint32_t error,
             std::optional<uint32_t> exitCode) {
  try {
    // The error code matters only when the start failed, and the exit code only after a start. A
    // started program without an exit code is logged just as ended.
    if (!started)
      Step(what + L": not started (error " + os::DecimalText(error) + L")");
    else if (exitCode)
      Step(what + L": exit code " + os::DecimalText(*exitCode));
    else
      Step(what + L": ended");
  } catch (...) {
  }
}

void Shortcut(const std::wstring& path, const std::wstring& outcome) {
  try {
    Step(L"shortcut " + path + L": " + outcome);
  } catch (...) {
  }
}

}  // namespace install_log
