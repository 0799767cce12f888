#include "ui/headless/HeadlessPlatform.h"

#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/MessageBox.h"

namespace ui {

void HeadlessPlatform::Initialize(TApplication& app) {
  app_ = &app;
}

void HeadlessPlatform::Run(TApplication& app) {
  app_ = &app;
  if (TForm* form = app.MainForm()) {
    form->SetVisible(true);
    form->Activate();
  }
  WaitServing([&app] { return app.Terminated(); });
}

void HeadlessPlatform::Terminate() {
  Wake();
}

int HeadlessPlatform::MessageBox(TApplication& app, const std::wstring& text,
                                 const std::wstring& caption, unsigned flags) {
  Boxes.push_back({text, caption, flags});
  // A modal box runs a loop of its own, which serves hand-offs too.
  app.HandOffs().Serve();
  const ShownBox& box = Boxes.back();
  if (OnMessageBox) return OnMessageBox(ShownBox(box));
  return (flags & 0xF) == mb::YesNo ? ((flags & mb::DefButton2) ? mb::IdNo : mb::IdYes) : mb::IdOk;
}

bool HeadlessPlatform::AskCredentials(TApplication& app, const std::wstring& caption,
                                      const std::wstring& text, std::wstring& user,
                                      std::wstring& password) {
  CredentialBoxes.push_back({text, caption, 0});
  app.HandOffs().Serve();
  if (!OnCredentials) return false;
  const CredentialAnswer answer = OnCredentials(ShownBox(CredentialBoxes.back()));
  if (!answer.given) return false;
  user = answer.user;
  password = answer.password;
  return true;
}

void HeadlessPlatform::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

bool HeadlessPlatform::WaitWoken(std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const auto woken = [this] { return woken_; };
  const bool result = until ? cv_.wait_until(lock, *until, woken) : (cv_.wait(lock, woken), true);
  woken_ = false;
  return result;
}

void HeadlessPlatform::WaitServing(const std::function<bool()>& done) {
  for (;;) {
    if (app_) app_->HandOffs().Serve();
    if (done()) return;
    WaitWoken(std::nullopt);
  }
}

bool HeadlessPlatform::ServeUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (app_) app_->HandOffs().Serve();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    WaitWoken(until);
  }
}

}  // namespace ui
