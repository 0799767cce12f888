#include "installer/start/InstallerMain.h"

#include <memory>

#include "installer/download/LoggedHttpClient.h"
#include "installer/job/DesktopShortcut.h"
#include "installer/job/TThreadAppData.h"
#include "installer/log/InstallLog.h"
#include "installer/log/LogCopy.h"
#include "installer/start/StartChecks.h"
#include "installer/unattended/CommandLine.h"
#include "installer/unattended/ExitCodes.h"
#include "installer/unattended/QuietFrontEnd.h"
#include "installer/unattended/UnattendedExitCode.h"
#include "installer/wizard/TInstallerForm.h"
#include "net/HttpClient.h"
#include "os/System.h"
#include "os/Text.h"
#include "ui/Application.h"
#include "ui/Error.h"
#include "ui/MessageBox.h"

namespace {

std::wstring ModeName(InstallMode mode) {
  return mode == InstallMode::Quiet ? L"quiet" : L"passive";
}

// How the run was asked for, without anything the log must not hold.
void LogUnattendedStart(const InstallOptions& options) {
  std::wstring text = L"unattended (" + ModeName(options.mode) + L"): account code " +
                      options.accountCode + L", licence accepted on the command line";
  if (options.replaceApplication) text += L", replace the application";
  if (options.replaceDatabase) text += L", replace the database";
  if (!options.logCopy.empty()) text += L", log copy to " + options.logCopy;
  install_log::Step(text);
}

// A shutdown or log-off while nobody watches: the job stops as after a
// close, so that the log says so (exit code 1602 if it ends in time).
void StopForEndingSession(QuietFrontEnd& frontEnd) {
  install_log::Step(L"the session is ending: stopping");
  frontEnd.RequestStop();
}

int RunWizard(ui::TApplication& app, const std::wstring& guardLogLine) {
  try {
    install_log::RunStarted();
    install_log::Step(guardLogLine);
    app.Initialize();
    app.MainFormOnTaskBar = true;
    InstallerForm = app.CreateForm<TInstallerForm>();
    app.Run();
    app.DestroyMainForm();
  } catch (...) {
    install_log::Step(L"error: " + ui::MessageOf(std::current_exception()));
    app.ShowException(std::current_exception());
  }
  install_log::Step(L"program ends");
  return exit_code::kSuccess;
}

// The wizard on its installation page, closing itself at the end.
int RunPassive(ui::TApplication& app, const InstallOptions& options) {
  app.Initialize();
  app.MainFormOnTaskBar = true;
  InstallerForm = app.CreateForm<TInstallerForm>(&options);
  app.OnQueryEndSession = [] {
    if (QuietFrontEnd* passive = InstallerForm ? InstallerForm->PassiveFrontEnd() : nullptr)
      StopForEndingSession(*passive);
  };
  app.Run();
  const int code = InstallerForm->PassiveExitCode();
  app.DestroyMainForm();
  return code;
}

// The job on its worker with no window at all; the UI thread only serves
// the worker's hand-offs (its end) while it waits.
int RunQuiet(ui::TApplication& app, const InstallOptions& options) {
  app.Initialize();
  QuietFrontEnd frontEnd(options);
  net::TlsHandler tls;
  LoggedHttpClient http(net::NewHttpClient(tls));
  http.OnProxyCredentials = [&frontEnd](const std::wstring& proxy) {
    return frontEnd.AskProxyCredentials(proxy);
  };
  app.OnQueryEndSession = [&frontEnd] { StopForEndingSession(frontEnd); };
  int code = exit_code::kStopped;
  TThreadAppData worker(http, frontEnd);
  worker.SetAccountCode(options.accountCode);
  worker.SetOnTerminate([&](ui::TThread*) {
    const bool stopped = worker.StopRequested();
    install_log::Step(stopped ? L"job ended: stopped" : L"job ended");
    if (!stopped) PlaceDesktopShortcut(frontEnd, worker.HeldInstallFolder());
    code = UnattendedExitCode(worker.Job(), stopped, frontEnd.ErrorTold());
  });
  worker.Start();
  worker.WaitFor();
  return code;
}

int RunUnattended(ui::TApplication& app, const InstallOptions& options,
                  const std::wstring& guardLogLine) {
  int code = exit_code::kFailed;
  try {
    install_log::RunStarted();
    install_log::Step(guardLogLine);
    // Nobody opens a page first: the installation begins with the run.
    install_log::Begin();
    LogUnattendedStart(options);
    code = options.mode == InstallMode::Quiet ? RunQuiet(app, options) : RunPassive(app, options);
  } catch (...) {
    // No box: nobody would close it.
    install_log::Step(L"error: " + ui::MessageOf(std::current_exception()));
    code = exit_code::kFailed;
  }
  install_log::Step(L"exit code " + os::DecimalText(code));
  // Its outcome is a line of the log; the installation's code stays.
  if (!options.logCopy.empty()) install_log::CopyTo(options.logCopy);
  install_log::Step(L"program ends");
  return code;
}

}  // namespace

int InstallerMain(ui::TApplication& app, const std::vector<std::wstring>& arguments) {
  const ParsedCommandLine command = ParseCommandLine(arguments);
  if (!command.options) {
    // Nothing is written, not even the log: the run never began. In session 0
    // nobody could close the box.
    if (!command.quiet && !os::Sys().InSessionZero()) {
      app.Initialize();
      app.MessageBox(CommandLineErrorText(command.badArgument), L"エラー",
                     ui::mb::Ok | ui::mb::IconStop);
    }
    return exit_code::kBadCommandLine;
  }
  const StartCheck start = CheckStart(app, command.quiet);
  if (start.refusal) return *start.refusal;
  if (command.options->mode == InstallMode::Wizard) return RunWizard(app, start.guardLogLine);
  return RunUnattended(app, *command.options, start.guardLogLine);
}
