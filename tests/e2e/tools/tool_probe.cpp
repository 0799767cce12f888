// Stand-in for the maker's probe tool "AccessProbe.exe" in the Wine tests.
//
// Every run appends its program path and command line to
// %TEMP%\MoriVane\probe-runs.txt, so that a test can tell that (and how) it
// ran. It then writes %TEMP%\MoriVane\AccessProbe.txt: "true" when a stand-in
// installer has left an "installed-*" marker there, otherwise "false" -
// unless the marker "probe-silent" exists, in which case it writes nothing.
//
// It imports WINHTTP.dll as programs usually do, so that the DLL planting
// test can see whether a DLL beside it is loaded.
#include "tests/e2e/tools/StandIn.h"
#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <winhttp.h>

int tool::Main() {
  ::WinHttpCheckPlatform();
  const std::wstring folder = standin::MarkerFolder();
  standin::AppendLine(folder + L"probe-runs.txt",
                      standin::ModulePath() + L"\t" + ::GetCommandLineW());
  if (standin::Exists(folder + L"probe-silent")) return 0;
  const bool installed = standin::AnyMatching(folder + L"installed-*");
  return standin::WriteWhole(folder + L"AccessProbe.txt", installed ? "true\r\n" : "false\r\n") ? 0
                                                                                                : 1;
}
