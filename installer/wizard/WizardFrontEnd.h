#pragma once

#include <memory>

#include "installer/job/JobFrontEnd.h"
#include "installer/unattended/CommandLine.h"
#include "installer/unattended/QuietFrontEnd.h"
#include "ui/Controls.h"

// The wizard's page 3 as the job's front end: the rows in its grid and the
// questions and errors in boxes over the wizard, each through the UI
// hand-off. A passive run shows the rows the same way but asks nothing: its
// questions and boxes go the way of a quiet run.
class WizardFrontEnd : public JobFrontEnd {
 public:
  explicit WizardFrontEnd(ui::TValueListEditor& board, const InstallOptions* passive = nullptr);

  void SetRow(const std::wstring& name, const std::wstring& text) override;
  void AddRow(const std::wstring& line) override;
  int Ask(JobQuestion question, const std::wstring& text, const std::wstring& caption,
          unsigned style) override;
  void Tell(const std::wstring& text, const std::wstring& caption, unsigned style) override;
  void TellError(std::exception_ptr error) override;
  std::optional<net::ProxyCredentials> AskProxyCredentials(const std::wstring& proxy) override;
  // A person's close stops the worker itself; a passive run can be stopped
  // by a shutdown.
  bool StopRequested() const override { return passive_ && passive_->StopRequested(); }

  // The passive run's answers and untold boxes; null for a person's run.
  QuietFrontEnd* Passive() { return passive_.get(); }

  // The proxy's user name and password asked in the system's dialog, owned by
  // the wizard window; none on Cancel.
  static std::optional<net::ProxyCredentials> AskUserForProxyCredentials(const std::wstring& proxy);

 private:
  ui::TValueListEditor& board_;
  std::unique_ptr<QuietFrontEnd> passive_;
};
