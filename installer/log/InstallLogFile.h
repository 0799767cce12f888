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
class LogFile : public os::LogSink {
 public:
  LogFile();
  ~LogFile() override;
  bool Append(const std::string& text) noexcept override;
  // Makes or takes over the folder and writes what was kept; once. Without
  // the folder there is no log from then on.
  void Start() noexcept override;
  std::wstring Path() const override;

 private:
  mutable std::mutex lock_;
  bool started_ = false;
  std::string kept_;
  std::unique_ptr<os::LogSink> file_;
};

}  // namespace install_log
