#pragma once

#include <exception>
#include <optional>
#include <string>

#include "net/HttpClient.h"

// The questions of the job that a person may answer differently from the
// default button; an unattended run answers them from its command line.
enum class JobQuestion { ApplicationUpdate, DatabaseOverwrite, DatabaseOverwriteConfirmed };

// Whoever runs the installation, as the job sees them: the wizard's page 3
// or an unattended run. The job calls it from its worker thread; each call
// returns once it has been shown or answered.
class JobFrontEnd {
 public:
  virtual ~JobFrontEnd() = default;

  // A row of the status board: its text, or the row removed for an empty one.
  virtual void SetRow(const std::wstring& name, const std::wstring& text) = 0;
  // A new "name=text" line at the end of the board.
  virtual void AddRow(const std::wstring& line) = 0;
  // The button that answers a yes/no question (ui::mb::IdYes or IdNo).
  virtual int Ask(JobQuestion question, const std::wstring& text, const std::wstring& caption,
                  unsigned style) = 0;
  // A box that only tells: an error that the user must see.
  virtual void Tell(const std::wstring& text, const std::wstring& caption, unsigned style) = 0;
  virtual void TellError(std::exception_ptr error) = 0;
  // The proxy's user name and password; none when nobody may be asked.
  virtual std::optional<net::ProxyCredentials> AskProxyCredentials(const std::wstring& proxy) = 0;
  // A stop asked for from outside the job (a close, a shutdown), besides the
  // worker's own.
  virtual bool StopRequested() const { return false; }
};
