#include "installer/start/StartChecks.h"

#include "installer/unattended/ExitCodes.h"
#include "os/System.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace {

StartCheck Refused(int exitCode) {
  return {exitCode, nullptr, L""};
}

// Says why in a box, unless the run is quiet.
StartCheck Refused(ui::TApplication& app, bool quiet, int exitCode, const std::wstring& text,
                   const std::wstring& caption, unsigned icon) {
  if (!quiet) {
    app.Initialize();
    app.MessageBox(text, caption, ui::mb::Ok | icon);
  }
  return Refused(exitCode);
}

}  // namespace

StartCheck CheckStart(ui::TApplication& app, bool quiet) {
  os::System& system = os::Sys();
  if (!system.IsAdministrator())
    return Refused(app, quiet, exit_code::kNotAdministrator,
                   L"MORIVaneのインストールには管理者権限が必要です。\n"
                   L"管理者権限で実行してください。",
                   L"エラー", ui::mb::IconStop);
  // Services and startup scripts run there: a window would wait for a user
  // who never sees it.
  if (!quiet && system.InSessionZero()) return Refused(exit_code::kBadCommandLine);
  std::unique_ptr<os::InstanceGuard> guard = system.HoldInstanceGuard();
  if (guard->HeldByAnother())
    return Refused(app, quiet, exit_code::kAlreadyRunning,
                   L"MORIVaneのインストールは既に実行中です。", L"MORIVaneのインストール",
                   ui::mb::IconExclamation);
  std::wstring line = L"single-instance guard: " + guard->Kind();
  return {std::nullopt, std::move(guard), std::move(line)};
}
