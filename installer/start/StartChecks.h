#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/InstanceGuard.h"

namespace ui {
class TApplication;
}

// What the checks before an installation found.
struct StartCheck {
  // The exit code when this run must end at once; nothing when it may go on.
  std::optional<int> refusal;
  // Held by the caller for the whole run when it may go on.
  std::unique_ptr<os::InstanceGuard> guard;
  // For the installation log, once it has begun: which guard this run holds.
  std::wstring guardLogLine;
};

// After the command line, in this order: an administrator, not session 0
// unless quiet, no other installer running. A refusal says why in a box
// unless the run is quiet or in session 0, and writes nothing.
StartCheck CheckStart(ui::TApplication& app, bool quiet);
