#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/Platform.h"

namespace ui {

// A realisation without windows: events run as in the real program, message
// boxes are answered by a responder that the test sets, and the "message
// loop" serves hand-offs until the application terminates.
class HeadlessPlatform : public Platform {
 public:
  struct ShownBox {
    std::wstring text;
    std::wstring caption;
    unsigned flags;
  };
  using Responder = std::function<int(const ShownBox&)>;
  struct CredentialAnswer {
    bool given = false;  // false: Cancel
    std::wstring user;
    std::wstring password;
  };
  using CredentialResponder = std::function<CredentialAnswer(const ShownBox&)>;

  void Initialize(TApplication& app) override;
  void Realise(TForm&) override {}
  void Run(TApplication& app) override;
  void Terminate() override;
  int MessageBox(TApplication& app, const std::wstring& text, const std::wstring& caption,
                 unsigned flags) override;
  bool AskCredentials(TApplication& app, const std::wstring& caption, const std::wstring& text,
                      std::wstring& user, std::wstring& password) override;
  void Wake() override;
  void WaitServing(const std::function<bool()>& done) override;
  void* Handle() override { return nullptr; }

  // Serves hand-offs until done() holds or the time is up; false on time-out.
  bool ServeUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

  Responder OnMessageBox;
  std::vector<ShownBox> Boxes;  // every box shown, in order
  // Answers the credential dialog; none: Cancel.
  CredentialResponder OnCredentials;
  std::vector<ShownBox> CredentialBoxes;  // every credential dialog shown

 private:
  bool WaitWoken(std::optional<std::chrono::steady_clock::time_point> until);

  TApplication* app_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

}  // namespace ui
