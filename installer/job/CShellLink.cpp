#include "installer/job/CShellLink.h"

#include "installer/job/JobFrontEnd.h"
#include "installer/log/InstallLog.h"
#include "ui/MessageBox.h"

namespace {

void ShowComError(JobFrontEnd& frontEnd, const wchar_t* text, os::HResult result) {
  install_log::Step(L"shortcut: " + std::wstring(text) + L" " +
                    install_log::Hex(static_cast<uint32_t>(result)));
  frontEnd.Tell(text, L"エラー", ui::mb::TopMost);
}

// The target's folder with its trailing separator, as the shell expects a
// working directory; empty for a bare file name.
std::wstring FolderOf(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

}  // namespace

CShellLink::CShellLink(JobFrontEnd& frontEnd) : Com_(os::ShellLinks()), FrontEnd_(frontEnd) {
  // S_FALSE only says that COM was already started on this thread.
  if (const os::HResult started = Com_.CoInitialize(); os::Failed(started)) {
    ShowComError(FrontEnd_, L"COMの初期化に失敗しました。\n", started);
    return;
  }
  ComStarted_ = true;
  if (const os::HResult created = Com_.CreateShellLink(ShellLink_); created != os::kSOk) {
    ShowComError(FrontEnd_, L"CoCreateInstance()に失敗しました。\n", created);
    return;
  }
  if (const os::HResult queried = ShellLink_->QueryPersistFile(PersistFile_); queried != os::kSOk) {
    ShowComError(FrontEnd_, L"ShellLink_->QueryInterface()に失敗しました。\n", queried);
    return;
  }
}

CShellLink::~CShellLink() {
  if (ShellLink_) ShellLink_->Release();
  if (PersistFile_) PersistFile_->Release();
  if (ComStarted_) Com_.CoUninitialize();
}

void CShellLink::CreateShortcut(const std::wstring& linkPath, const std::wstring& targetPath,
                                const std::wstring& arguments, const std::wstring& iconPath) {
  if (!ShellLink_ || !PersistFile_) return;
  // Only the save decides: the setters' results do not change what the user sees.
  ShellLink_->SetPath(targetPath);
  ShellLink_->SetWorkingDirectory(FolderOf(targetPath));
  ShellLink_->SetArguments(arguments);
  ShellLink_->SetIconLocation(iconPath, 0);
  const os::HResult saved = PersistFile_->Save(linkPath, false);
  install_log::Shortcut(
      linkPath, saved == os::kSOk
                    ? L"created"
                    : L"not saved (" + install_log::Hex(static_cast<uint32_t>(saved)) + L")");
  if (saved != os::kSOk) {
    FrontEnd_.Tell(
        linkPath + L"\n" + L"ファイルの作成に失敗しました。\n" + L"管理者権限で実行してください。",
        L"リンク先が設定できませんでした。", ui::mb::Ok);
  }
}
