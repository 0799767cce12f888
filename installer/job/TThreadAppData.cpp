#include "installer/job/TThreadAppData.h"

#include "installer/job/InstallerTexts.h"
#include "installer/job/StatusTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntime.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "os/System.h"
#include "os/Text.h"
#include "ui/Controls.h"
#include "ui/Error.h"

namespace {

// The texts of a row whose work has begun and not yet ended.
bool InProgress(const std::wstring& text) {
  for (const wchar_t* busy :
       {status::kDownloading, status::kCopying, runtime_texts::kPreparingDownload,
        runtime_texts::kPreparing, runtime_texts::kDownloading, runtime_texts::kInstalling,
        runtime_texts::kRetryDownloading, runtime_texts::kRetryInstalling}) {
    if (text == busy) return true;
  }
  return false;
}

// The box after a fault of the program; the log's path follows on a line of its own.
constexpr const wchar_t* kUnexpectedErrorBox =
    L"予期しないエラーのため、インストールを中止しました。";
constexpr const wchar_t* kLogFileLine = L"ログファイル：";

// A base::Exception carries a text meant for the user: a system message or a
// server's status line. Anything else is a fault of the program, and its own
// text ("std::bad_alloc") would tell the user nothing.
bool HasTextForTheUser(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const base::Exception&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace

TThreadAppData::TThreadAppData(net::HttpClient& http, JobFrontEnd& frontEnd)
    : Http_(http), Job_(frontEnd, [this] { return Terminated(); }) {}

TThreadAppData::~TThreadAppData() {
  // The job reads the texts below until its thread has ended.
  StopAndWait();
}

void TThreadAppData::SetAccountCode(const std::wstring& accountCode) {
  AccountCode_ = accountCode;
}

void TThreadAppData::SetOnTerminate(ui::TThreadNotifyEvent handler) {
  OnTerminate = [this, handler = std::move(handler)](ui::TThread* sender) {
    // Held until the handler has returned: the shortcut step looks at its
    // target through the install folder, which nobody can replace meanwhile.
    struct Release {
      TThreadAppData& worker;
      ~Release() { worker.ReleaseInstallFolders(); }
    } release{*this};
    if (handler) handler(sender);
  };
}

void TThreadAppData::Execute() {
  try {
    RunJob();
  } catch (...) {
    ReportBrokenJob(std::current_exception());
  }
}

// Each stage turns its own failures into row texts; what still escapes ends
// the job, and must not end it unseen.
void TThreadAppData::ReportBrokenJob(std::exception_ptr error) {
  const std::wstring message = os::WithoutTrailingLineBreaks(ui::MessageOf(error));
  install_log::Step(L"job broken off: " + (message.empty() ? L"(no message)" : message));
  std::wstring rowText;
  std::exception_ptr shown = error;
  if (HasTextForTheUser(error)) {
    rowText = !message.empty() ? message : LocalMode_ ? status::kCopyFailed : status::kFetchFailed;
  } else {
    rowText = status::kUnexpectedError;
    std::wstring box = kUnexpectedErrorBox;
    const std::wstring logFile = install_log::FilePath();
    if (!logFile.empty()) box += L"\n" + std::wstring(kLogFileLine) + logFile;
    // Through the standard error box, as every other error reaches the user.
    shown = std::make_exception_ptr(ui::Exception(box));
  }
  try {
    // No row may go on saying that work is under way.
    const std::vector<std::wstring> lines = Job_.Rows();
    for (const std::wstring& line : lines) {
      if (InProgress(ui::TValueListEditor::ValueOf(line)))
        SetStatus(ui::TValueListEditor::NameOf(line), rowText);
    }
  } catch (...) {
    // The box below may still get through.
  }
  // A user who is closing the installer has nothing left to decide.
  if (StopRequested()) return;
  try {
    Job_.FrontEnd().TellError(shown);
  } catch (...) {
    // Nothing more can reach the user.
  }
}

void TThreadAppData::RunJob() {
  if (os::Sys().DirectoryExists(paths::kMediaFolder)) LocalMode_ = true;
  install_log::Step(
      (LocalMode_ ? L"job: media mode, account code " : L"job: server mode, account code ") +
      AccountCode_);

  for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase, rows::kRuntime})
    AddStatusRow(std::wstring(row) + L"=" + status::kWaiting);

  if (LocalMode_)
    CopyAppFiles(AccountCode_);
  else
    DownloadAppFiles(AccountCode_);

  if (StopRequested()) {
    SetStatus(rows::kRuntime, status::kCancelled);
    return;
  }

  CRuntime runtime(Http_, Job_);
  if (LocalMode_)
    runtime.InstallFromMedia();
  else
    runtime.InstallFromServer();
}
