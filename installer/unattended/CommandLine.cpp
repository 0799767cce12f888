/*
 * Turns the argument list into InstallOptions, or into the one argument that makes it invalid.
 * ParseCommandLine scans for quiet first, then walks the arguments once, looking each switch up in
 * a table, and checks what the combination needs only after the loop. The first fault ends the
 * parsing through Bad, which leaves options empty, so a caller has to test options before using
 * them.
 */
#include "installer/unattended/CommandLine.h"

#include <cwctype>
#include <iterator>

namespace {

enum class Switch {
  Quiet,
  Passive,
  Code,
  AcceptLicense,
  ReplaceApplication,
  ReplaceDatabase,
  Log,
};

struct SwitchName {
  const wchar_t* name;
  Switch which;
  bool takesValue;
};

// A switch's position here is also its index in the parser's seen array, which takes its size from
// this table. Names must be lower case, because Find lowers only the typed text.
constexpr SwitchName kSwitches[] = {
    {L"quiet", Switch::Quiet, false},
    {L"passive", Switch::Passive, false},
    {L"code", Switch::Code, true},
    {L"accept-license", Switch::AcceptLicense, false},
    {L"replace-application", Switch::ReplaceApplication, false},
    {L"replace-database", Switch::ReplaceDatabase, false},
    {L"log", Switch::Log, true},
};

// A lone "/" or "-" is not a switch. A value that starts with either is taken for a switch when it
// stands as its own argument, so it has to follow a colon: "/log:/x".
bool IsSwitch(const std::wstring& argument) {
  return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-');
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

const SwitchName* Find(const std::wstring& name) {
  const std::wstring lower = Lower(name);
  for (const SwitchName& entry : kSwitches)
    if (lower == entry.name) return &entry;
  return nullptr;
}

// Carries quiet along so that InstallerMain knows whether a box may report the fault.
ParsedCommandLine Bad(std::wstring argument, bool quiet) {
  ParsedCommandLine result;
  result.badArgument = std::move(argument);
  result.quiet = quiet;
  return result;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
  // Looked for first: a fault anywhere is then still reported without a box.
  bool quiet = false;
  for (const std::wstring& argument : arguments)
    if (IsSwitch(argument) && Lower(argument.substr(1)) == L"quiet") quiet = true;

  InstallOptions options;
  bool seen[std::size(kSwitches)] = {};
  std::wstring firstSetting;  // the first switch that needs a mode
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (!IsSwitch(argument)) return Bad(argument, quiet);
    // Only the first colon splits. "/log:C:\a.txt" has it at 4, so the name is the 3 characters
    // "log" and the value keeps its own colon.
    const size_t colon = argument.find(L':');
    const SwitchName* entry =
        Find(argument.substr(1, colon == std::wstring::npos ? colon : colon - 1));
    if (!entry) return Bad(argument, quiet);
    const size_t index = static_cast<size_t>(entry - kSwitches);
    // A repeated switch is refused even with the same value, so no later one silently overrides an
    // earlier one.
    if (seen[index]) return Bad(argument, quiet);
    seen[index] = true;

    std::wstring value;
    if (entry->takesValue) {
      if (colon != std::wstring::npos) {
        value = argument.substr(colon + 1);
      } else if (i + 1 < arguments.size() && !IsSwitch(arguments[i + 1])) {
        // "/code ABC" uses up two arguments. Without the increment the loop would meet "ABC" next
        // and refuse it as no switch.
        value = arguments[++i];
      }
      // "/code:" ends here too: once there is a colon, the next argument is not tried.
      if (value.empty()) return Bad(argument, quiet);
    } else if (colon != std::wstring::npos) {
      return Bad(argument, quiet);
    }

    switch (entry->which) {
      case Switch::Quiet:
      case Switch::Passive:
        // Only one mode may be given: "/quiet /passive" is refused at "/passive".
        if (options.mode != InstallMode::Wizard) return Bad(argument, quiet);
        options.mode = entry->which == Switch::Quiet ? InstallMode::Quiet : InstallMode::Passive;
        // Goes on to the next argument, past the firstSetting line, since a mode is not a setting
        // that needs one.
        continue;
      case Switch::Code:
        options.accountCode = value;
        break;
      case Switch::AcceptLicense:
        options.acceptLicense = true;
        break;
      case Switch::ReplaceApplication:
        options.replaceApplication = true;
        break;
      case Switch::ReplaceDatabase:
        options.replaceDatabase = true;
        break;
      case Switch::Log:
        options.logCopy = value;
        break;
    }
    if (firstSetting.empty()) firstSetting = argument;
  }

  if (options.mode == InstallMode::Wizard) {
    // Settings without a mode are refused rather than ignored by the wizard: "/code:1 /log:x"
    // reports "/code:1".
    if (!firstSetting.empty()) return Bad(firstSetting, quiet);
    return {options, L"", false};
  }
  // Nothing typed is at fault here, so the missing switch itself is named.
  if (options.accountCode.empty()) return Bad(L"/code", quiet);
  if (!options.acceptLicense) return Bad(L"/accept-license", quiet);
  return {options, L"", quiet};
}

std::wstring CommandLineErrorText(const std::wstring& badArgument) {
  return L"コマンドラインの指定が正しくありません: " + badArgument +
         L"\n\n使用できるスイッチ: /quiet /passive /code:<アカウントコード> /accept-license "
         L"/replace-application /replace-database /log:<ファイル>";
}
