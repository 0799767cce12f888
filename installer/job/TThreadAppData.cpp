#include "installer/job/TThreadAppData.h"

#include <cwctype>

#include "installer/job/InstallerTexts.h"
#include "installer/job/StatusTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/runtime/CRuntime.h"
#include "installer/runtime/CRuntimeTexts.h"
#include "os/System.h"
#include "os/Text.h"
#include "ui/Application.h"
#include "ui/Error.h"

namespace {

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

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

TThreadAppData::TThreadAppData(net::HttpClient& http, ui::TValueListEditor& editor)
    : Editor_(editor), Http_(http) {}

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

void TThreadAppData::SetStatus(const std::wstring& rowName, const std::wstring& status) {
  install_log::Row(rowName, status);
  RowName_ = rowName;
  Status_ = status;
  Synchronize([this] { DoSetStatus(); });
}

void TThreadAppData::DoSetStatus() {
  const std::vector<std::wstring>& lines = Editor_.Strings();
  size_t found = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SameTextIgnoringCase(ui::TValueListEditor::NameOf(lines[i]), RowName_)) {
      found = i;
      break;
    }
  }
  if (Status_.empty()) {
    if (found < lines.size()) Editor_.Delete(found);
  } else if (found < lines.size()) {
    Editor_.Replace(found, RowName_ + L"=" + Status_);
  } else {
    Editor_.Append(RowName_ + L"=" + Status_);
  }
}

void TThreadAppData::AddStatusRow(const std::wstring& line) {
  Status_ = line;
  Synchronize([this] { DoAddStatusRow(); });
}

void TThreadAppData::DoAddStatusRow() {
  Editor_.Append(Status_);
}

int TThreadAppData::AskUser(const std::wstring& text, const std::wstring& caption, unsigned style) {
  int result = 0;
  Synchronize([&] { result = ui::Application->MessageBox(text, caption, style); });
  install_log::Question(caption, result);
  return result;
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
    Synchronize([this, &rowText] {
      const std::vector<std::wstring> lines = Editor_.Strings();
      for (size_t i = 0; i < lines.size(); ++i) {
        if (!InProgress(ui::TValueListEditor::ValueOf(lines[i]))) continue;
        const std::wstring name = ui::TValueListEditor::NameOf(lines[i]);
        install_log::Row(name, rowText);
        Editor_.Replace(i, name + L"=" + rowText);
      }
    });
  } catch (...) {
    // The box below may still get through.
  }
  // A user who is closing the installer has nothing left to decide.
  if (Terminated() || !ui::Application) return;
  try {
    Synchronize([shown] { ui::Application->ShowException(shown); });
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

  if (Terminated()) {
    SetStatus(rows::kRuntime, status::kCancelled);
    return;
  }

  CRuntime runtime(Http_, *this);
  if (LocalMode_)
    runtime.InstallFromMedia();
  else
    runtime.InstallFromServer();
}
