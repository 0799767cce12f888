/*
 * Passes the form's desktop-folder query on to the installation job's code.
 */
#include "installer/job/DesktopShortcut.h"
#include "installer/wizard/TInstallerForm.h"

std::wstring TInstallerForm::GetCommonDesktopFolder() {
  return CommonDesktopFolderPath();
}
