// Stand-in for the maker's probe tool "AccessProbe.exe" in the Wine tests.
//
// Every run appends its program path and command line to probe-runs.txt, and
// what it was given to starts.txt, in the test's record folder (see
// StandIn.h). It then answers as the real tool does, in GetTempPathW() +
// "MoriVane\AccessProbe.txt": "true" when a stand-in installer has left an
// "installed-*" marker in the record folder, otherwise "false" - unless the
// marker "probe-silent" exists, in which case it writes nothing. With the
// marker "probe-bitness-32" it also writes "32" into "OfficeBitness.txt" there.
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
  standin::RecordStart(folder);
  if (standin::Exists(folder + L"probe-silent")) return 0;
  const std::wstring answers = standin::AnswerFolder();
  if (standin::Exists(folder + L"probe-bitness-32") &&
      !standin::WriteWhole(answers + L"OfficeBitness.txt", "32\r\n"))
    return 1;
  const bool installed = standin::AnyMatching(folder + L"installed-*");
  return standin::WriteWhole(answers + L"AccessProbe.txt", installed ? "true\r\n" : "false\r\n")
             ? 0
             : 1;
}
