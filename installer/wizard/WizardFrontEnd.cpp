/*
 * Carries the job's status rows, questions and errors to the wizard. Rows go to the grid in both
 * kinds of run, while questions, messages and errors go to passive_ when it is set and otherwise
 * to boxes on the UI thread. The hand-off has to finish before Synchronize returns: its lambdas
 * capture locals by reference, and the answers are read right after it.
 */
#include "installer/wizard/WizardFrontEnd.h"

#include "installer/job/StatusRows.h"
#include "ui/Application.h"
#include "ui/Thread.h"

WizardFrontEnd::WizardFrontEnd(ui::TValueListEditor& board, const InstallOptions* passive)
    : board_(board), passive_(passive ? std::make_unique<QuietFrontEnd>(*passive) : nullptr) {}

void WizardFrontEnd::SetRow(const std::wstring& name, const std::wstring& text) {
  ui::TThread::Synchronize(nullptr, [&] {
    // Looked up inside the hand-off, so that no other UI-thread change can shift the index before
    // the row is replaced or deleted.
    const size_t found = StatusRows::Find(board_.Strings(), name);
    if (found == board_.Strings().size()) {
      // An empty text stands for no row: an unknown name adds nothing, a known one loses its row.
      if (!text.empty()) board_.Append(name + L"=" + text);
    } else if (text.empty()) {
      board_.Delete(found);
    } else {
      board_.Replace(found, name + L"=" + text);
    }
  });
}

void WizardFrontEnd::AddRow(const std::wstring& line) {
  ui::TThread::Synchronize(nullptr, [&] { board_.Append(line); });
}

int WizardFrontEnd::Ask(JobQuestion question, const std::wstring& text, const std::wstring& caption,
                        unsigned style) {
  if (passive_) return passive_->Ask(question, text, caption, style);
  int answer = 0;
  ui::TThread::Synchronize(nullptr,
                           [&] { answer = ui::Application->MessageBox(text, caption, style); });
  return answer;
}

void WizardFrontEnd::Tell(const std::wstring& text, const std::wstring& caption, unsigned style) {
  if (passive_) return passive_->Tell(text, caption, style);
  ui::TThread::Synchronize(nullptr, [&] { ui::Application->MessageBox(text, caption, style); });
}

void WizardFrontEnd::TellError(std::exception_ptr error) {
  if (passive_) return passive_->TellError(error);
  ui::TThread::Synchronize(nullptr, [&] {
    // Without an application object there is nothing to show the error, and it is dropped.
    if (ui::Application) ui::Application->ShowException(error);
  });
}

std::optional<net::ProxyCredentials> WizardFrontEnd::AskProxyCredentials(
    const std::wstring& proxy) {
  if (passive_) return passive_->AskProxyCredentials(proxy);
  return AskUserForProxyCredentials(proxy);
}

std::optional<net::ProxyCredentials> WizardFrontEnd::AskUserForProxyCredentials(
    const std::wstring& proxy) {
  std::optional<net::ProxyCredentials> typed;
  // On the UI thread, owned by the wizard window, as the other questions.
  ui::TThread::Synchronize(nullptr, [&] {
    net::ProxyCredentials answer;
    if (ui::Application->AskCredentials(
            L"プロキシサーバーの認証",
            L"プロキシサーバー " + proxy + L" のユーザー名とパスワードを入力してください。",
            answer.user, answer.password)) {
      // Filled only when the dialog is confirmed; an empty result makes ProxyAuthenticator stop
      // asking.
      typed = answer;
    }
  });
  return typed;
}
