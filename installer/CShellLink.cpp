#include "installer/CShellLink.h"

#include "ui/Application.h"
#include "ui/MessageBox.h"

namespace {

void ShowComError(const wchar_t* text) {
  ui::Application->MessageBox(text, L"エラー", ui::mb::TopMost);
}

// The target's folder with its trailing separator, as the shell expects a
// working directory; empty for a bare file name.
std::wstring FolderOf(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

}  // namespace

CShellLink::CShellLink() : Com_(os::ShellLinks()) {
  // S_FALSE only says that COM was already started on this thread.
  if (os::Failed(Com_.CoInitialize())) {
    ShowComError(L"COMの初期化に失敗しました。\n");
    return;
  }
  ComStarted_ = true;
  if (Com_.CreateShellLink(ShellLink_) != os::kSOk) {
    ShowComError(L"CoCreateInstance()に失敗しました。\n");
    return;
  }
  if (ShellLink_->QueryPersistFile(PersistFile_) != os::kSOk) {
    ShowComError(L"ShellLink_->QueryInterface()に失敗しました。\n");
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
  if (PersistFile_->Save(linkPath, false) != os::kSOk) {
    ui::Application->MessageBox(
        linkPath + L"\n" + L"ファイルの作成に失敗しました。\n" + L"管理者権限で実行してください。",
        L"リンク先が設定できませんでした。", ui::mb::Ok);
  }
}
