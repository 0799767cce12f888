#include "autorun/LauncherSystem.h"

#include "base/Exception.h"

namespace autorun {
namespace {
LauncherSystem* current = nullptr;
}

LauncherSystem& Sys() {
  if (!current) throw base::Exception(L"no operating-system services installed");
  return *current;
}

void SetSystem(LauncherSystem* system) {
  current = system;
}

}  // namespace autorun
