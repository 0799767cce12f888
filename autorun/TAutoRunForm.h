#pragma once

#include <memory>

#include "ui/Controls.h"
#include "ui/Form.h"

// The launcher's one window: placed beyond the desktop's right edge, it only
// lends the running installer a taskbar button.
class TAutoRunForm : public ui::TForm {
 public:
  explicit TAutoRunForm(ui::TApplication* owner);
  ~TAutoRunForm() override;

  void FormActivate(ui::TControl* Sender);

  std::unique_ptr<ui::TLabel> Label1;

 private:
  // Starts the installer elevated and returns when its process has ended, or
  // at once when it did not start.
  void LaunchInstaller();
};

// The launcher window of the running program.
extern TAutoRunForm* AutoRunForm;

// The program's entry steps; returns the exit code.
int AutoRunMain(ui::TApplication& app);
