#pragma once

#include <string>

namespace os {

// Where the installation log goes. A failure to write loses the text and
// nothing else: the installation never depends on its log.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Appends whole lines of UTF-8 text; false when they could not be written.
  virtual bool Append(const std::string& text) noexcept = 0;
};

// The program's log; null when it has none. Tests install a fake.
LogSink* CurrentLogSink();
void SetLogSink(LogSink* sink);

}  // namespace os
