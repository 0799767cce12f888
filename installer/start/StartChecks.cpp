#include "installer/start/StartChecks.h"

#include "installer/unattended/ExitCodes.h"
#include "os/System.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace {

StartCheck Refused(int exitCode) {
  return {exitCode, nullptr, L""};
}

// Says why in a box, where one may be shown.
StartCheck Refused(ui::TApplication& app, bool showBox, int exitCode, const std::wstring& text,
                   const std::wstring& caption, unsigned icon) {
  if (showBox) {
    app.Initialize();
    app.MessageBox(text, caption, ui::mb::Ok | icon);
  }
  return Refused(exitCode);
}

}  // namespace

StartCheck CheckStart(ui::TApplication& app, bool quiet) {
  os::System& system = os::Sys();
  // Services and startup scripts run in session 0, where no user sees a
  // window: a box there would wait for ever.
  const bool sessionZero = system.InSessionZero();
  const bool showBox = !quiet && !sessionZero;
  if (!system.IsAdministrator())
    return Refused(app, showBox, exit_code::kNotAdministrator,
                   L"MORIVaneのインストールには管理者権限が必要です。\n"
                   L"管理者権限で実行してください。",
                   L"エラー", ui::mb::IconStop);
  if (!quiet && sessionZero) return Refused(exit_code::kBadCommandLine);
  std::unique_ptr<os::InstanceGuard> guard = system.HoldInstanceGuard();
  if (guard->HeldByAnother())
    return Refused(app, showBox, exit_code::kAlreadyRunning,
                   L"MORIVaneのインストールは既に実行中です。", L"MORIVaneのインストール",
                   ui::mb::IconExclamation);
  std::wstring line = L"single-instance guard: " + guard->Kind();
  return {std::nullopt, std::move(guard), std::move(line)};
}
