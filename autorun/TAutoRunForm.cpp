#include "autorun/TAutoRunForm.h"

#include <cstdint>

#include "autorun/LauncherSystem.h"
#include "ui/Application.h"

TAutoRunForm* AutoRunForm = nullptr;

namespace {
const wchar_t* const kInstaller = L"MoriVaneInstaller.exe";
// Results up to 32 are the shell's error codes.
constexpr intptr_t kLastShellError = 32;
}  // namespace

TAutoRunForm::TAutoRunForm(ui::TApplication* owner) : ui::TForm(owner, L"AutoRunForm") {
  SetCaption(L"MORIVaneインストール");
  Border = ui::BorderStyle::SizeToolWin;
  SetClientSize(136, 30);
  Position = ui::FormPosition::Designed;
  Color = ui::SystemColor::ButtonFace;
  SetFont({L"Tahoma", -11, false});
  OnActivate = [this](ui::TControl* sender) { FormActivate(sender); };

  Label1 = std::make_unique<ui::TLabel>(this, L"Label1");
  Label1->SetBounds(8, 9, 79, 13);
  Label1->SetCaption(L"インストール中...");

  // Just right of a desktop that starts at 0: only the taskbar button shows.
  SetPlace(autorun::Sys().VirtualScreenWidth(), 0);
}

TAutoRunForm::~TAutoRunForm() {
  if (AutoRunForm == this) AutoRunForm = nullptr;
}

void TAutoRunForm::FormActivate(ui::TControl*) {
  LaunchInstaller();
  Close();
}

void TAutoRunForm::LaunchInstaller() {
  // By its full path in the current directory: a bare name would let the
  // shell's program search (App Paths, PATH) start another program when the
  // installer is missing here.
  const std::wstring installer = autorun::Sys().FullPath(kInstaller);
  if (installer.empty()) return;
  os::ShellStart start;
  start.verb = L"runas";
  start.file = installer;
  start.ownerWindow = Handle();
  start.show = 1;  // SW_SHOWNORMAL
  const os::ShellStartResult result = autorun::Sys().ShellExecute(start);
  if (!result.succeeded || result.instApp <= kLastShellError || !result.process) return;
  result.process->Wait(UINT32_MAX);
}

int AutoRunMain(ui::TApplication& app) {
  try {
    app.Initialize();
    // A failure here costs only an extra taskbar button; the installer still starts.
    autorun::Sys().HideAsToolWindow(app.Handle());
    app.MainFormOnTaskBar = true;
    AutoRunForm = app.CreateForm<TAutoRunForm>();
    app.Run();
    app.DestroyMainForm();
  } catch (...) {
    app.ShowException(std::current_exception());
  }
  return 0;
}
