#include "installer/job/DesktopShortcut.h"

#include "installer/folders/SafeReplace.h"
#include "installer/job/CShellLink.h"
#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/wizard/TInstallerForm.h"
#include "os/Folder.h"
#include "os/System.h"
#include "ui/Application.h"

namespace {
const wchar_t* const kShortcutName = L"工事台帳作成システム【MORIVane】.lnk";
const wchar_t* const kRuntimeSwitch = L"/runtime";
}  // namespace

void PlaceDesktopShortcut(TInstallerForm& form, os::Folder* installFolder) {
  try {
    // A shortcut to an application that is not there would fail only when
    // the user opens it; one whose target is a link would have the shell
    // follow it, elevated, wherever it leads.
    const std::optional<os::EntryInfo> application =
        installFolder ? installFolder->Inspect(NameOf(paths::kApplication)) : std::nullopt;
    if (!application || application->directory || application->link) return;
    const std::wstring desktop = form.GetCommonDesktopFolder();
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
    CShellLink link;
    link.CreateShortcut(linkPath, paths::kApplication, kRuntimeSwitch, paths::kIcon);
  } catch (...) {
    // The completion handler must still show Finish.
    ui::Application->ShowException(std::current_exception());
  }
}
