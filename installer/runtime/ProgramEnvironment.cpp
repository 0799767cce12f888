/*
 * Turns the facts about the machine into the "name=value" entries that a started program receives.
 * Entries built here pass through one helper that drops empty values, so an unknown fact needs no
 * check of its own at most places. Wine's entries are merged in afterwards, where no entry of that
 * name exists yet, and the sort comes last because entries are added by topic, not by name.
 */
#include "installer/runtime/ProgramEnvironment.h"

#include <algorithm>

#include "os/Text.h"

namespace {

// Empty for an unknown architecture, which makes add leave the variable out.
std::wstring ArchitectureName(uint16_t architecture) {
  switch (architecture) {
    case os::kArchitectureIntel:
      return L"x86";
    case os::kArchitectureAmd64:
      return L"AMD64";
    case os::kArchitectureArm64:
      return L"ARM64";
    default:
      return std::wstring();
  }
}

// Without a "=" find gives npos and the whole entry is the name.
std::wstring NameOf(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'='));
}

// Folds only a to z, whatever the locale; other letters keep their case.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

// Fills from the right, four bits a turn, and keeps leading zeros: 0x0a07 becomes "0a07".
std::wstring FourHexDigits(uint16_t value) {
  const wchar_t* const digits = L"0123456789abcdef";
  std::wstring text(4, L'0');
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4))
    text[i] = digits[value & 15];
  return text;
}

// A network path such as "\\server\share" has a backslash in second place and fails.
bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':';
}

}  // namespace

void SortEnvironment(std::vector<std::wstring>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     // Names are compared without their values: in whole entries "(" sorts before
                     // "=", which would put "ProgramFiles(x86)" ahead of "ProgramFiles".
                     return Upper(NameOf(a)) < Upper(NameOf(b));
                   });
}

std::vector<std::wstring> ProgramEnvironment(const os::MachineFacts& facts,
                                             uint16_t nativeArchitecture,
                                             const std::wstring& tempFolder) {
  std::vector<std::wstring> entries;
  const auto add = [&entries](const wchar_t* name, const std::wstring& value) {
    // The parentheses matter: name + L"=" would add two pointers and not compile.
    if (!value.empty()) entries.push_back(name + (L"=" + value));
  };
  const std::wstring& windows = facts.windowsFolder;
  const std::wstring& system = facts.systemFolder;

  add(L"SystemRoot", windows);
  add(L"windir", windows);
  if (IsDrivePath(windows)) add(L"SystemDrive", windows.substr(0, 2));
  if (!system.empty()) add(L"ComSpec", system + L"\\cmd.exe");
  add(L"OS", L"Windows_NT");
  add(L"PATHEXT", L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
  // With only the Windows folder known the text ends up as "C:\Windows;", and the loop below
  // strips the semicolon.
  std::wstring path;
  if (!system.empty()) path = system + L";";
  if (!windows.empty()) path += windows + L";";
  if (!system.empty()) path += system + L"\\Wbem;" + system + L"\\WindowsPowerShell\\v1.0";
  while (!path.empty() && path.back() == L';') path.pop_back();
  add(L"Path", path);

  // As Windows gives them to a program of this one's bitness; a 64-bit
  // program started from a 32-bit one gets its own from WOW64, which reads
  // them from PROCESSOR_ARCHITEW6432 and the *W6432 variables.
  add(L"PROCESSOR_ARCHITECTURE", ArchitectureName(facts.architecture));
  if (nativeArchitecture != facts.architecture)
    add(L"PROCESSOR_ARCHITEW6432", ArchitectureName(nativeArchitecture));
  if (facts.processorLevel) add(L"PROCESSOR_LEVEL", os::DecimalText(facts.processorLevel));
  // Tests the level, not the revision, since revision 0 is a value too and is written as "0000".
  if (facts.processorLevel) add(L"PROCESSOR_REVISION", FourHexDigits(facts.processorRevision));
  if (facts.processors) add(L"NUMBER_OF_PROCESSORS", os::DecimalText(facts.processors));

  add(L"ProgramFiles", facts.programFiles);
  add(L"CommonProgramFiles", facts.commonFiles);
  // Only 64-bit Windows has an x86 folder apart from the native one.
  if (nativeArchitecture == os::kArchitectureAmd64 ||
      nativeArchitecture == os::kArchitectureArm64) {
    add(L"ProgramFiles(x86)", facts.programFilesX86);
    add(L"CommonProgramFiles(x86)", facts.commonFilesX86);
    add(L"ProgramW6432", facts.programFilesNative);
    add(L"CommonProgramW6432", facts.commonFilesNative);
  }
  add(L"ProgramData", facts.programData);
  add(L"ALLUSERSPROFILE", facts.programData);
  add(L"PUBLIC", facts.publicFolder);
  add(L"USERPROFILE", facts.profile);
  // "C:\Users\Public" splits into "C:" and "\Users\Public"; a profile on a network path gets
  // neither variable.
  if (IsDrivePath(facts.profile) && facts.profile.size() > 2) {
    add(L"HOMEDRIVE", facts.profile.substr(0, 2));
    add(L"HOMEPATH", facts.profile.substr(2));
  }
  add(L"APPDATA", facts.roamingAppData);
  add(L"LOCALAPPDATA", facts.localAppData);
  add(L"COMPUTERNAME", facts.computerName);
  add(L"USERNAME", facts.userName);

  add(L"TEMP", tempFolder);
  add(L"TMP", tempFolder);
  // Without its prefix and settings Wine would start the program in another
  // prefix (a test machine's matter: Windows tells no such environment).
  for (const std::wstring& entry : facts.wineEnvironment) {
    const std::wstring name = NameOf(entry);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    const bool wines = name.rfind(L"WINE", 0) == 0 || name.rfind(L"LC_", 0) == 0 ||
                       name == L"DISPLAY" || name == L"LANG" || name == L"TZ";
    // Names are compared ignoring case, and an entry already in the list wins, including an
    // earlier one of Wine's.
    if (wines && std::none_of(entries.begin(), entries.end(), [&](const std::wstring& ours) {
          return Upper(NameOf(ours)) == Upper(name);
        }))
      entries.push_back(entry);
  }
  SortEnvironment(entries);
  return entries;
}
