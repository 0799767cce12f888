#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "installer/job/TThreadAppData.h"
#include "installer/unattended/CommandLine.h"
#include "installer/wizard/WizardFrontEnd.h"
#include "net/HttpClient.h"
#include "ui/Controls.h"
#include "ui/Form.h"

// The three-page wizard: licence, account code, installation. A passive run
// opens it on the installation page, asks nothing and closes it at the end.
class TInstallerForm : public ui::TForm {
 public:
  // passive: the options of a passive run; null for a person's.
  explicit TInstallerForm(ui::TApplication* owner, const InstallOptions* passive = nullptr);
  ~TInstallerForm() override;

  // The all-users desktop folder with a trailing backslash, or empty.
  std::wstring GetCommonDesktopFolder();

  void RadioButton1Click(ui::TControl* Sender);
  void RadioButton2Click(ui::TControl* Sender);
  void Button_NextClick(ui::TControl* Sender);
  void Button_CancelClick(ui::TControl* Sender);
  void Button_ExitClick(ui::TControl* Sender);
  void FormCloseQuery(ui::TControl* Sender, bool& CanClose);
  void IdHTTPWorkBegin(net::WorkMode AWorkMode, int64_t AWorkCountMax);
  void IdHTTPWork(net::WorkMode AWorkMode, int64_t AWorkCount);
  void ThreadAppDataTerminate(ui::TThread* Sender);

  std::unique_ptr<ui::TPanel> Panel1;
  std::unique_ptr<ui::TLabel> Label_TitleSub;
  std::unique_ptr<ui::TEdit> Edit_AccountCode;
  std::unique_ptr<ui::TLabel> Label_AccountCode;
  std::unique_ptr<ui::TPanel> Panel2;
  std::unique_ptr<ui::TButton> Button_Next;
  std::unique_ptr<ui::TButton> Button_Cancel;
  std::unique_ptr<ui::TPageControl> PageControl1;
  std::unique_ptr<ui::TTabSheet> TabSheet2;
  std::unique_ptr<ui::TTabSheet> TabSheet3;
  std::unique_ptr<ui::TLabel> Label7;
  std::unique_ptr<net::HttpClient> IdHTTP;
  std::unique_ptr<net::TlsHandler> IdSSLIOHandlerSocketOpenSSL1;
  std::unique_ptr<ui::TValueListEditor> ValueListEditor1;
  std::unique_ptr<ui::TTabSheet> TabSheet1;
  std::unique_ptr<ui::TLabel> Label_Title;
  std::unique_ptr<ui::TLabel> Label2;
  std::unique_ptr<ui::TRadioButton> RadioButton1;
  std::unique_ptr<ui::TRadioButton> RadioButton2;
  std::unique_ptr<ui::TButton> Button_Exit;
  std::unique_ptr<ui::TMemo> Memo_License;
  std::unique_ptr<ui::TImage> Image1;
  std::unique_ptr<ui::TLabel> Label3;
  std::unique_ptr<ui::TProgressBar> ProgressBar1;

  // The job's front end: the installation page.
  JobFrontEnd& FrontEnd() { return *FrontEnd_; }
  // A passive run's exit code: set when the job ends, a stop until then.
  int PassiveExitCode() const { return PassiveExitCode_; }
  // A passive run's answers and stop; null for a person's run.
  QuietFrontEnd* PassiveFrontEnd() { return FrontEnd_->Passive(); }

 private:
  void CreateControls();
  // Page 3 shown and the job started for the account code.
  void BeginInstallation(const std::wstring& accountCode);
  void SetPageTexts(int page);
  // Runs a progress-bar change on the UI thread, through the worker's hand-off
  // when the client reports from the worker's thread.
  void ApplyProgress(const std::function<void()>& change);

  std::unique_ptr<WizardFrontEnd> FrontEnd_;
  std::unique_ptr<TThreadAppData> ThreadAppData_;
  int PassiveExitCode_;
};

// The wizard window of the running program.
extern TInstallerForm* InstallerForm;
