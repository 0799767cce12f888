// Temporary: stages not written yet. Each definition moves to its own file.
#include "installer/CRuntime.h"
#include "installer/DesktopShortcut.h"
#include "installer/TInstallerForm.h"
#include "installer/TThreadAppData.h"

void PlaceDesktopShortcut(TInstallerForm&) {}
