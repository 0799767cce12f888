#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "os/LogSink.h"

namespace install_log {

// The program's log file: "MoriVaneInstaller.log" in the installer's own
// folder in ProgramData (OpenDataFolder), which users may read but not
// change, so that the elevated program never writes, or moves, a log through
// a link that someone planted.
//
// Before the installation starts nothing is written and no folder is made or
// taken over: what is logged until then (the run's header, the first pages'
// questions) is kept in memory and written first when it starts, as one
// text. A wizard closed on its first pages leaves no trace.
//
// Everything this run logs stays in memory too (up to the size of a log
// file), for a copy of the run's log elsewhere (RunText).
class LogFile : public os::LogSink {
 public:
  LogFile();
  ~LogFile() override;
  bool Append(const std::string& text) noexcept override;
  // Makes or takes over the folder and writes what was kept; once. Without
  // the folder there is no log from then on.
  void Start() noexcept override;
  std::wstring Path() const override;
  std::string RunText() const override;

 private:
  // Keeps the text of this run while it fits; false when it does not.
  bool Keep(const std::string& text) noexcept;

  mutable std::mutex lock_;
  bool started_ = false;
  // What this run logged, the file's first text when the installation starts.
  std::string run_;
  // A text did not fit: the run's later lines are in the file only.
  bool cut_ = false;
  std::unique_ptr<os::LogSink> file_;
};

}  // namespace install_log
