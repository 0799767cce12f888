#pragma once

#include <cstdint>

#include "os/System.h"

// A virus scanner or the indexer opens a freshly written file for a moment;
// a rename, a deletion, a read or a start that falls into that moment fails
// although the same a little later passes. Such steps are tried again for a
// few seconds before their failure counts. A file that stays held (a database
// that Access has open) still fails, only that much later.
namespace lock_retry {

// The pauses between the tries: 3.55 s in all.
inline constexpr uint32_t kPauseMilliseconds[] = {50, 100, 200, 400, 800, 1000, 1000};

// A sharing or lock violation, or access denied: what Windows answers when a
// rename meets a file that another process holds open.
bool IsTransient(uint32_t code);

// The action's result, tried again while it fails with a transient error.
template <typename Action>
auto RetryWhileLocked(Action action) -> decltype(action()) {
  for (const uint32_t pause : kPauseMilliseconds) {
    try {
      return action();
    } catch (const os::Error& failure) {
      if (!IsTransient(failure.Code())) throw;
    }
    os::Sys().Sleep(pause);
  }
  return action();
}

// For an action that tells its own failure: tried again while it reports
// one that `transient` counts as passing.
template <typename Action, typename Transient>
auto RetryWhile(Action action, Transient transient) -> decltype(action()) {
  for (const uint32_t pause : kPauseMilliseconds) {
    auto result = action();
    if (!transient(result)) return result;
    os::Sys().Sleep(pause);
  }
  return action();
}

}  // namespace lock_retry
