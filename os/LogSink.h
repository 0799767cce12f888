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
  // The installation starts. A log that may leave no trace before (it keeps
  // what it is given in memory) makes its file now and writes what it kept.
  virtual void Start() noexcept {}
  // The log file's full path; empty while there is none.
  virtual std::wstring Path() const { return std::wstring(); }
  // What this run has logged so far, as given to Append (UTF-8 lines),
  // whether or not it reached the file: the text of a copy of this run's log.
  virtual std::string RunText() const { return std::string(); }
};

// The program's log; null when it has none. Tests install a fake.
LogSink* CurrentLogSink();
void SetLogSink(LogSink* sink);

}  // namespace os
