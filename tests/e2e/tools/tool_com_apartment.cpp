// Whether the application object of the window framework starts COM on its
// thread: prints what CoInitialize answers before the application object is
// initialised, while it lives and after it is gone, as
// {"before": hr, "initialized": hr, "after": hr} (0 S_OK: not started yet,
// 1 S_FALSE: already started in this thread's apartment).
#include <memory>

#include "tests/e2e/tools/ToolMain.h"
#include "ui/Application.h"
#include "ui/win32/Win32Platform.h"
// After windows.h.
#include <objbase.h>

namespace {

long Probe() {
  const HRESULT result = ::CoInitialize(nullptr);
  if (SUCCEEDED(result)) ::CoUninitialize();
  return static_cast<long>(result);
}

}  // namespace

int tool::Main() {
  const long before = Probe();
  long initialized = 0;
  {
    ui::TApplication app(std::make_unique<ui::Win32Platform>());
    app.Initialize();
    initialized = Probe();
  }
  const long after = Probe();
  tool::Print("{\"before\":" + std::to_string(before) + ",\"initialized\":" +
              std::to_string(initialized) + ",\"after\":" + std::to_string(after) + "}");
  return 0;
}
