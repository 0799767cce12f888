// Temporary: stages not written yet. Each definition moves to its own file.
#include "installer/CRuntime.h"
#include "installer/DesktopShortcut.h"
#include "installer/TInstallerForm.h"
#include "installer/TThreadAppData.h"

CRuntime::CRuntime(net::HttpClient& http, TThreadAppData& worker) : Http_(http), Worker_(worker) {}
void CRuntime::InstallFromServer() {}
void CRuntime::InstallFromMedia() {}

void PlaceDesktopShortcut(TInstallerForm&) {}
