/*
 * Stands in for the person at the screen: questions go to UnattendedAnswer, boxes become log lines
 * and proxy requests are declined.
 */
#include "installer/unattended/QuietFrontEnd.h"

#include "installer/log/InstallLog.h"
#include "installer/unattended/UnattendedAnswers.h"
#include "ui/Error.h"

int QuietFrontEnd::Ask(JobQuestion question, const std::wstring&, const std::wstring&,
                       unsigned style) {
  return UnattendedAnswer(options_, question, style);
}

void QuietFrontEnd::Tell(const std::wstring& text, const std::wstring& caption, unsigned) {
  // Set for any box, whatever its style. UnattendedExitCode then returns kFailed unless the run
  // was stopped.
  errorTold_.store(true);
  LogUnshownBox(caption, text);
}

void QuietFrontEnd::TellError(std::exception_ptr error) {
  errorTold_.store(true);
  LogUnshownBox(L"エラー", ui::MessageOf(error));
}

std::optional<net::ProxyCredentials> QuietFrontEnd::AskProxyCredentials(const std::wstring& proxy) {
  install_log::Step(L"proxy " + proxy + L" asks for a user name and password: nobody to ask");
  return std::nullopt;
}
