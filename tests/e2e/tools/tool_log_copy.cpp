// The copy of a run's log (install_log::CopyTo) over Win32, for the Wine
// tests of its targets:
//
//   tool_log_copy PATH TEXT
//
// The run's log holds the line TEXT; the copy goes to PATH as the installer
// writes it. Prints {"failure": text or null, "logged": [the log's lines]}.
#include "installer/log/LogCopy.h"
#include "os/LogSink.h"
#include "os/win32/Win32System.h"
#include "tests/e2e/tools/ToolMain.h"

namespace {

// A log that holds the run's text and what is logged after it.
class MemoryLog : public os::LogSink {
 public:
  explicit MemoryLog(std::string run) : run_(std::move(run)) {}
  bool Append(const std::string& text) noexcept override {
    logged_ += text;
    return true;
  }
  std::string RunText() const override { return run_; }
  const std::string& Logged() const { return logged_; }

 private:
  std::string run_;
  std::string logged_;
};

}  // namespace

int tool::Main() {
  return tool::RunReportingFatal([](const std::vector<std::wstring>& args) {
    if (args.size() != 2) return 2;
    os::Win32System system;
    os::SetSystem(&system);
    MemoryLog log(os::ToUtf8(args[1] + L"\r\n"));
    os::SetLogSink(&log);
    const std::optional<std::wstring> failure = install_log::CopyTo(args[0]);
    os::SetLogSink(nullptr);
    std::string lines;
    for (const std::wstring& line : os::SplitLines(os::FromUtf8(log.Logged()))) {
      if (!lines.empty()) lines += ',';
      lines += tool::Json(line);
    }
    tool::Print("{\"failure\":" + (failure ? tool::Json(*failure) : std::string("null")) +
                ",\"logged\":[" + lines + "]}");
    os::SetSystem(nullptr);
    return 0;
  });
}
