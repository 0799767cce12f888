#include "installer/DesktopShortcut.h"

#include "installer/CShellLink.h"
#include "installer/InstallLog.h"
#include "installer/InstallerTexts.h"
#include "installer/TInstallerForm.h"
#include "os/System.h"
#include "ui/Application.h"

namespace {
const wchar_t* const kShortcutName = L"工事台帳作成システム【MORIVane】.lnk";
const wchar_t* const kRuntimeSwitch = L"/runtime";
}  // namespace

void PlaceDesktopShortcut(TInstallerForm& form) {
  try {
    // A shortcut to an application that is not there would fail only when
    // the user opens it.
    if (!os::Sys().FileExists(paths::kApplication)) return;
    const std::wstring linkPath = form.GetCommonDesktopFolder() + kShortcutName;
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
