#pragma once

#include <atomic>

#include "installer/job/JobFrontEnd.h"
#include "installer/unattended/CommandLine.h"

// The front end of a run that nobody watches: the rows reach only the log
// (where the job writes them anyway), the questions are answered from the
// command line, and a box becomes a log line that fails the run.
class QuietFrontEnd : public JobFrontEnd {
 public:
  explicit QuietFrontEnd(const InstallOptions& options) : options_(options) {}

  void SetRow(const std::wstring&, const std::wstring&) override {}
  void AddRow(const std::wstring&) override {}
  int Ask(JobQuestion question, const std::wstring& text, const std::wstring& caption,
          unsigned style) override;
  void Tell(const std::wstring& text, const std::wstring& caption, unsigned style) override;
  void TellError(std::exception_ptr error) override;
  std::optional<net::ProxyCredentials> AskProxyCredentials(const std::wstring& proxy) override;
  bool StopRequested() const override { return stopRequested_.load(); }

  void RequestStop() { stopRequested_.store(true); }
  // A box would have been shown: the run has failed, whatever its rows say.
  bool ErrorTold() const { return errorTold_.load(); }

 private:
  const InstallOptions options_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> errorTold_{false};
};
