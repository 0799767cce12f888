#include "installer/start/InstallerMain.h"

#include "installer/log/InstallLog.h"
#include "installer/unattended/CommandLine.h"
#include "installer/unattended/ExitCodes.h"
#include "installer/wizard/TInstallerForm.h"
#include "ui/Application.h"
#include "ui/Error.h"
#include "ui/MessageBox.h"

namespace {

int RunWizard(ui::TApplication& app) {
  try {
    install_log::RunStarted();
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

}  // namespace

int InstallerMain(ui::TApplication& app, const std::vector<std::wstring>& arguments) {
  const ParsedCommandLine command = ParseCommandLine(arguments);
  if (!command.options) {
    // Nothing is written, not even the log: the run never began.
    if (!command.quiet) {
      app.Initialize();
      app.MessageBox(CommandLineErrorText(command.badArgument), L"エラー",
                     ui::mb::Ok | ui::mb::IconStop);
    }
    return exit_code::kBadCommandLine;
  }
  return RunWizard(app);
}
