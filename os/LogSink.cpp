#include "os/LogSink.h"

#include <atomic>

namespace os {
namespace {
std::atomic<LogSink*> current{nullptr};
}

LogSink* CurrentLogSink() {
  return current.load();
}

void SetLogSink(LogSink* sink) {
  current.store(sink);
}

}  // namespace os
