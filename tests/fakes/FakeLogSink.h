#pragma once

#include <string>
#include <vector>

#include "os/LogSink.h"

// A log that keeps what it is given, or refuses everything.
class FakeLogSink : public os::LogSink {
 public:
  bool Append(const std::string& text) noexcept override;
  // The lines written so far, without their line breaks; with `stamps`
  // false, without the time stamp that starts each step line.
  std::vector<std::wstring> Lines(bool stamps = false) const;
  std::wstring Path() const override { return path; }
  std::string RunText() const override { return text; }

  std::string text;
  bool fail = false;
  int appends = 0;
  std::wstring path;  // the file it stands for; empty: none yet
};

// Installs a log for the lifetime of a test.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(os::LogSink& sink) { os::SetLogSink(&sink); }
  ~ScopedLogSink() { os::SetLogSink(nullptr); }
};
