#include "installer/job/DesktopShortcut.h"

#include "installer/folders/SafeReplace.h"
#include "installer/job/CShellLink.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/JobFrontEnd.h"
#include "installer/log/InstallLog.h"
#include "os/Folder.h"
#include "os/System.h"

namespace {
const wchar_t* const kShortcutName = L"工事台帳作成システム【MORIVane】.lnk";
const wchar_t* const kRuntimeSwitch = L"/runtime";
}  // namespace

std::wstring CommonDesktopFolderPath() {
  const std::optional<std::wstring> folder = os::Sys().CommonDesktopFolder();
  // An empty name is none: "\\" would be the current drive's root.
  if (!folder || folder->empty()) return std::wstring();
  std::wstring path = *folder;
  if (path.back() != L'\\') path += L'\\';
  return path;
}

void PlaceDesktopShortcut(JobFrontEnd& frontEnd, os::Folder* installFolder) {
  try {
    // A shortcut to an application that is not there would fail only when
    // the user opens it; one whose target is a link would have the shell
    // follow it, elevated, wherever it leads.
    const std::optional<os::EntryInfo> application =
        installFolder ? installFolder->Inspect(NameOf(paths::kApplication)) : std::nullopt;
    if (!application || application->directory || application->link) return;
    const std::wstring desktop = CommonDesktopFolderPath();
    // Never a relative name: it would be saved into the current directory.
    if (desktop.empty()) {
      install_log::Shortcut(kShortcutName, L"no all-users desktop folder, not written");
      return;
    }
    const std::wstring linkPath = desktop + kShortcutName;
    // An existing shortcut is the user's: never replaced, even a broken one.
    if (os::Sys().FileExists(linkPath)) {
      install_log::Shortcut(linkPath, L"exists, kept");
      return;
    }
    CShellLink link(frontEnd);
    link.CreateShortcut(linkPath, paths::kApplication, kRuntimeSwitch, paths::kIcon);
  } catch (...) {
    // The completion handler must still show Finish.
    frontEnd.TellError(std::current_exception());
  }
}
