/*
 * Shows the installer's three pages (licence, account code, progress) and runs the job on a worker
 * thread. The wizard reaches the last page through the Next button, a passive run straight from
 * the constructor; both meet in BeginInstallation, which starts the worker. Download progress
 * comes back through ApplyProgress, and ThreadAppDataTerminate handles the job's end. The worker
 * refers to the HTTP client and the front end, which refers to the grid, so they are built before
 * it and must outlive it.
 */
#include "installer/wizard/TInstallerForm.h"

#include "installer/download/LoggedHttpClient.h"
#include "installer/job/DesktopShortcut.h"
#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/unattended/ExitCodes.h"
#include "installer/unattended/UnattendedExitCode.h"
#include "installer/wizard/LicenseText.h"
#include "os/System.h"
#include "ui/Application.h"
#include "ui/Error.h"
#include "ui/MessageBox.h"

// Assigned by RunWizard or RunPassive once CreateForm returns, so it is not yet set while the
// constructor runs. The destructor clears it.
TInstallerForm* InstallerForm = nullptr;

namespace {

const wchar_t* const kFontName = L"メイリオ";

struct PageTexts {
  const wchar_t* title;
  const wchar_t* subtitle;
};
// Indexed by page number minus one, so the order must follow TabSheet1 to TabSheet3.
constexpr PageTexts kPageTexts[] = {
    {L"使用許諾契約書の同意", L"続行する前に以下の重要な情報をお読みください。"},
    {L"ユーザー情報入力", L"インストールに必要な情報を入力してください。"},
    {L"インストール処理", L"インストール処理を実行しています。"},
};

template <class Control, class Parent>
std::unique_ptr<Control> Make(Parent* parent, const wchar_t* name) {
  return std::make_unique<Control>(parent, name);
}

}  // namespace

// The passive exit code starts as kStopped. If the window is closed in mid-job, RunPassive reads
// the code before it destroys the form, finds this value still there and returns 1602.
TInstallerForm::TInstallerForm(ui::TApplication* owner, const InstallOptions* passive)
    : ui::TForm(owner, L"InstallerForm"), PassiveExitCode_(exit_code::kStopped) {
  CreateControls();

  // Needs the grid from CreateControls, and the worker on the next line needs this front end, so
  // these steps cannot change places.
  FrontEnd_ = std::make_unique<WizardFrontEnd>(*ValueListEditor1, passive);
  ThreadAppData_ = std::make_unique<TThreadAppData>(*IdHTTP, *FrontEnd_);

  // With the tabs hidden, the user cannot jump ahead of the licence or the account code; pages
  // change only through SetActivePage.
  for (ui::TTabSheet* page : {TabSheet1.get(), TabSheet2.get(), TabSheet3.get()})
    page->TabVisible = false;
  PageControl1->SetActivePage(TabSheet1.get());

  SetPageTexts(1);
  Label2->SetCaption(
      L"以下の使用許諾契約書をお読みください。\n"
      L"インストールを続行するにはこの契約書に同意する必要があります。");

  os::System& system = os::Sys();
  // Accepted by whoever started a passive run: the licence is not read.
  if (!passive) {
    if (std::optional<std::vector<std::wstring>> licence = ReadLicenseLines(system))
      Memo_License->SetLines(*licence);
  }

  if (system.DirectoryExists(paths::kMediaFolder))
    Label7->SetCaption(L"MORIVaneのデータおよびランタイムをインストールします。");

  // Last in the constructor, because it starts the worker, which may use the client, the grid and
  // the progress bar at once.
  if (passive) BeginInstallation(passive->accountCode);
}

TInstallerForm::~TInstallerForm() {
  // The worker's thread must end while the client and the grid still exist.
  ThreadAppData_.reset();
  // Cleared only if it points to this form, so that destroying one form does not lose another.
  if (InstallerForm == this) InstallerForm = nullptr;
}

void TInstallerForm::CreateControls() {
  SetCaption(L"MORIVane\u3000セットアップ");
  SetClientSize(762, 493);
  Border = ui::BorderStyle::Dialog;
  Position = ui::FormPosition::ScreenCenter;
  Color = ui::SystemColor::ButtonFace;
  SetFont({kFontName, -13, false});
  OnCloseQuery = [this](ui::TControl* sender, bool& canClose) { FormCloseQuery(sender, canClose); };

  Panel1 = Make<ui::TPanel>(this, L"Panel1");
  Panel1->SetAlign(ui::Align::Top, 75);
  Panel1->Color = ui::SystemColor::Window;
  Panel1->SetTabOrder(0);

  Image1 = Make<ui::TImage>(Panel1.get(), L"Image1");
  Image1->SetBounds(21, 15, 45, 41);
  Label_Title = Make<ui::TLabel>(Panel1.get(), L"Label_Title");
  Label_Title->SetPlace(77, 6);
  Label_Title->SetFont({kFontName, -13, true});
  Label_TitleSub = Make<ui::TLabel>(Panel1.get(), L"Label_TitleSub");
  Label_TitleSub->SetPlace(101, 36);

  Panel2 = Make<ui::TPanel>(this, L"Panel2");
  Panel2->SetAlign(ui::Align::Bottom, 74);
  Panel2->Bevels = ui::Bevel::RaisedOuterLoweredInner;
  Panel2->SetTabOrder(1);

  Button_Next = Make<ui::TButton>(Panel2.get(), L"Button_Next");
  Button_Next->SetBounds(480, 23, 130, 37);
  Button_Next->SetCaption(L"次へ >");
  // Matches the refusing radio button, which starts checked; RadioButton1Click enables it.
  Button_Next->SetEnabled(false);
  Button_Next->SetTabOrder(0);
  Button_Next->OnClick = [this](ui::TControl* sender) { Button_NextClick(sender); };

  Button_Cancel = Make<ui::TButton>(Panel2.get(), L"Button_Cancel");
  Button_Cancel->SetBounds(621, 22, 130, 39);
  Button_Cancel->SetCaption(L"キャンセル");
  Button_Cancel->SetTabOrder(1);
  Button_Cancel->OnClick = [this](ui::TControl* sender) { Button_CancelClick(sender); };

  Button_Exit = Make<ui::TButton>(Panel2.get(), L"Button_Exit");
  // Lies over Button_Cancel, so only one of the two may be visible. ThreadAppDataTerminate swaps
  // them.
  Button_Exit->SetBounds(621, 23, 130, 38);
  Button_Exit->SetCaption(L"完了");
  Button_Exit->SetVisible(false);
  Button_Exit->SetTabOrder(2);
  Button_Exit->OnClick = [this](ui::TControl* sender) { Button_ExitClick(sender); };

  PageControl1 = Make<ui::TPageControl>(this, L"PageControl1");
  PageControl1->SetBounds(0, 75, 762, 344);
  PageControl1->SetTabOrder(2);

  TabSheet1 = std::make_unique<ui::TTabSheet>(PageControl1.get(), L"TabSheet1");
  TabSheet2 = std::make_unique<ui::TTabSheet>(PageControl1.get(), L"TabSheet2");
  TabSheet3 = std::make_unique<ui::TTabSheet>(PageControl1.get(), L"TabSheet3");

  Label2 = Make<ui::TLabel>(TabSheet1.get(), L"Label2");
  Label2->SetPlace(36, 9);
  Memo_License = Make<ui::TMemo>(TabSheet1.get(), L"Memo_License");
  Memo_License->SetBounds(36, 49, 667, 210);
  Memo_License->ReadOnly = true;
  Memo_License->VerticalScrollBar = true;
  Memo_License->WordWrap = true;
  Memo_License->SetLines({L"Memo1"});
  Memo_License->SetTabOrder(2);
  RadioButton1 = Make<ui::TRadioButton>(TabSheet1.get(), L"RadioButton1");
  RadioButton1->SetBounds(36, 263, 113, 17);
  RadioButton1->SetCaption(L"同意する");
  RadioButton1->SetTabOrder(0);
  RadioButton1->SetTabStop(false);
  RadioButton1->OnClick = [this](ui::TControl* sender) { RadioButton1Click(sender); };
  RadioButton2 = Make<ui::TRadioButton>(TabSheet1.get(), L"RadioButton2");
  RadioButton2->SetBounds(36, 288, 113, 17);
  RadioButton2->SetCaption(L"同意しない");
  // Checked before OnClick is assigned, so RadioButton2Click cannot run during set-up.
  RadioButton2->SetChecked(true);
  RadioButton2->SetTabOrder(1);
  RadioButton2->OnClick = [this](ui::TControl* sender) { RadioButton2Click(sender); };

  Label_AccountCode = Make<ui::TLabel>(TabSheet2.get(), L"Label_AccountCode");
  Label_AccountCode->SetPlace(35, 77);
  Label_AccountCode->SetFont({kFontName, -21, false});
  Label_AccountCode->SetCaption(L"アカウントコード");
  Edit_AccountCode = Make<ui::TEdit>(TabSheet2.get(), L"Edit_AccountCode");
  Edit_AccountCode->SetBounds(35, 106, 203, 39);
  Edit_AccountCode->SetFont({kFontName, -21, false});
  Edit_AccountCode->SetTabOrder(0);

  Label7 = Make<ui::TLabel>(TabSheet3.get(), L"Label7");
  Label7->SetPlace(31, 22);
  Label7->SetCaption(L"MORIVaneのデータをダウンロードし、ランタイムをインストールします。");
  ValueListEditor1 = Make<ui::TValueListEditor>(TabSheet3.get(), L"ValueListEditor1");
  ValueListEditor1->SetBounds(28, 76, 695, 153);
  ValueListEditor1->KeyTitle = L"ファイル";
  ValueListEditor1->ValueTitle = L"ステータス";
  ValueListEditor1->ColWidths[0] = 214;
  ValueListEditor1->ColWidths[1] = 475;
  ValueListEditor1->DefaultRowHeight = 20;
  ValueListEditor1->Editable = false;
  ValueListEditor1->SetTabOrder(0);
  ProgressBar1 = Make<ui::TProgressBar>(TabSheet3.get(), L"ProgressBar1");
  ProgressBar1->SetBounds(28, 246, 695, 17);
  ProgressBar1->SetTabOrder(1);
  Label3 = Make<ui::TLabel>(TabSheet3.get(), L"Label3");
  Label3->SetPlace(28, 280);
  Label3->SetCaption(L"インストール先：C:\\MORIVANE_KENSETU_A\\KOUJI\\");

  // Made before the client, which is built on it.
  IdSSLIOHandlerSocketOpenSSL1 = std::make_unique<net::TlsHandler>();
  IdHTTP = std::make_unique<LoggedHttpClient>(net::NewHttpClient(*IdSSLIOHandlerSocketOpenSSL1));
  IdHTTP->OnWorkBegin = [this](net::WorkMode mode, int64_t max) { IdHTTPWorkBegin(mode, max); };
  IdHTTP->OnWork = [this](net::WorkMode mode, int64_t count) { IdHTTPWork(mode, count); };
  // FrontEnd_ is still null here. The handler reads it only when called, and no request can start
  // before the constructor has set it.
  IdHTTP->OnProxyCredentials = [this](const std::wstring& proxy) {
    return FrontEnd_->AskProxyCredentials(proxy);
  };
}

// Takes page numbers from 1 to 3: page 3 reads entry 2 of the table. The index is not checked.
void TInstallerForm::SetPageTexts(int page) {
  Label_Title->SetCaption(kPageTexts[page - 1].title);
  Label_TitleSub->SetCaption(kPageTexts[page - 1].subtitle);
}

void TInstallerForm::RadioButton1Click(ui::TControl*) {
  Button_Next->SetEnabled(true);
}

void TInstallerForm::RadioButton2Click(ui::TControl*) {
  Button_Next->SetEnabled(false);
}

// Moves from the licence to the account code, and from there to the installation once a code is
// entered and the start confirmed. Every early return leaves the user on the current page, apart
// from the first, which has just changed it.
void TInstallerForm::Button_NextClick(ui::TControl*) {
  ui::TTabSheet* page = PageControl1->ActivePage();
  if (page == TabSheet1.get()) {
    PageControl1->SetActivePage(TabSheet2.get());
    SetPageTexts(2);
    return;
  }
  if (page != TabSheet2.get()) return;

  if (Edit_AccountCode->Text().empty()) {
    // The box is an argument of the log call, so it is shown first and the line is written with
    // the answer once it closes.
    install_log::Question(
        L"エラー", ui::Application->MessageBox(L"アカウントコードを入力してください。", L"エラー",
                                               ui::mb::Ok | ui::mb::TopMost));
    return;
  }
  // No is the default button, so pressing Enter by habit does not start the installation.
  const int start =
      ui::Application->MessageBox(L"インストールを開始してよろしいですか？\n",
                                  L"MORIVaneのインストール", ui::mb::YesNo | ui::mb::DefButton2);
  install_log::Question(L"MORIVaneのインストール", start);
  if (start == ui::mb::IdNo) return;

  BeginInstallation(Edit_AccountCode->Text());
}

// The account code and the end handler must be set before Start, or the worker could run without
// the code or end unnoticed. In a passive run RunUnattended has already called install_log::Begin,
// so Begin has to bear a second call.
void TInstallerForm::BeginInstallation(const std::wstring& accountCode) {
  SetPageTexts(3);
  PageControl1->SetActivePage(TabSheet3.get());
  Button_Next->SetVisible(false);
  ThreadAppData_->SetAccountCode(accountCode);
  ThreadAppData_->SetOnTerminate([this](ui::TThread* sender) { ThreadAppDataTerminate(sender); });
  // Only now, so that a wizard closed before leaves nothing behind.
  install_log::Begin();
  ThreadAppData_->Start();
}

void TInstallerForm::Button_CancelClick(ui::TControl*) {
  // Close asks FormCloseQuery first, so cancelling goes through the same confirmation as closing
  // the window.
  Close();
}

void TInstallerForm::Button_ExitClick(ui::TControl*) {
  // Ends the application without going through Close, so the finished installation does not ask
  // whether to quit.
  ui::Application->Terminate();
}

void TInstallerForm::FormCloseQuery(ui::TControl*, bool& CanClose) {
  // Nobody to ask in a passive run: a close stops it, as a confirmed one does.
  if (FrontEnd_->Passive()) {
    install_log::Step(L"closed during a passive run: stopping");
    CanClose = true;
    return;
  }
  const int answer =
      ui::Application->MessageBox(L"MORIVaneのインストール処理を終了してもよろしいですか？",
                                  L"確認", ui::mb::YesNo | ui::mb::DefButton2);
  install_log::Question(L"確認", answer);
  // Allowing the close does not itself stop the worker; that happens when the form is destroyed
  // and its destructor resets ThreadAppData_.
  CanClose = answer != ui::mb::IdNo;
}

// The client reports from the worker's thread, while the progress bar belongs to the UI thread.
// Synchronize runs the change there and waits for it.
void TInstallerForm::ApplyProgress(const std::function<void()>& change) {
  // Not through ThreadAppData_: the client may still report while the window
  // is destroying the worker, when that pointer is already cleared.
  ui::TThread::Synchronize(nullptr, change);
}

void TInstallerForm::IdHTTPWorkBegin(net::WorkMode, int64_t AWorkCountMax) {
  // Scaled down to fit the bar's 32-bit range: 3,000,000,000 would overflow an int32_t, but
  // 3,000,000 fits. A maximum below 1000 becomes 0.
  const auto max = static_cast<int32_t>(AWorkCountMax / 1000);
  ApplyProgress([this, max] { ProgressBar1->SetMax(max); });
}

void TInstallerForm::IdHTTPWork(net::WorkMode, int64_t AWorkCount) {
  // Must use the same divisor as the maximum, or the bar would fill too early or too late. A count
  // of 1,500,999 gives 1500.
  const auto position = static_cast<int32_t>(AWorkCount / 1000);
  ApplyProgress([this, position] { ProgressBar1->SetPosition(position); });
}

void TInstallerForm::ThreadAppDataTerminate(ui::TThread* Sender) {
  // The cast holds because only BeginInstallation registers this handler, and it does so on a
  // TThreadAppData. Sender is used since ThreadAppData_ is already null if the job ends while the
  // destructor resets it.
  auto* worker = static_cast<TThreadAppData*>(Sender);
  // Read once, so that the log line, the shortcut and the exit code all agree even if a stop is
  // asked for meanwhile.
  const bool stopped = worker->StopRequested();
  install_log::Step(stopped ? L"job ended: stopped" : L"job ended");
  // Comes before the exit code is worked out, so that an error told to the front end while placing
  // the shortcut still makes a passive run fail.
  if (!stopped) PlaceDesktopShortcut(*FrontEnd_, worker->HeldInstallFolder());
  Button_Cancel->SetVisible(false);
  Button_Exit->SetVisible(true);
  if (QuietFrontEnd* passive = FrontEnd_->Passive()) {
    // Has to be stored before Terminate, since RunPassive reads it as soon as app.Run returns.
    PassiveExitCode_ = UnattendedExitCode(worker->Job(), stopped, passive->ErrorTold());
    // A passive run closes by itself.
    if (ui::Application) ui::Application->Terminate();
  }
}
