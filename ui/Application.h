#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "ui/HandOffQueue.h"
#include "ui/Platform.h"

namespace ui {

class TForm;

class TApplication {
 public:
  explicit TApplication(std::unique_ptr<Platform> platform);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();
  // Creates a form; the first one becomes the main form and is realised.
  template <class Form, class... Args>
  Form* CreateForm(Args&&... args) {
    auto form = std::make_unique<Form>(this, std::forward<Args>(args)...);
    Form* raw = form.get();
    AdoptForm(std::move(form));
    return raw;
  }
  TForm* MainForm() const { return mainForm_.get(); }
  // Destroys the main form (the normal end of Run does it too).
  void DestroyMainForm();

  bool MainFormOnTaskBar = false;
  // The session is ending (a shutdown or a log-off): on the UI thread, before
  // the system ends the program. It does not stop the ending.
  std::function<void()> OnQueryEndSession;
  // A user name and password, asked in the system's dialog; false on Cancel.
  bool AskCredentials(const std::wstring& caption, const std::wstring& text, std::wstring& user,
                      std::wstring& password);
  // The standard error box's caption.
  std::wstring Title;

  void Run();
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags);
  // The standard error box: the message, OK and the stop icon.
  void ShowException(std::exception_ptr error);

  void* Handle() { return platform_->Handle(); }
  Platform& GetPlatform() { return *platform_; }
  HandOffQueue& HandOffs() { return handOffs_; }
  bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

  void FormDestroyed(TForm* form);

 private:
  void AdoptForm(std::unique_ptr<TForm> form);

  std::unique_ptr<Platform> platform_;
  HandOffQueue handOffs_;
  std::thread::id uiThread_;
  std::unique_ptr<TForm> mainForm_;
  // Read by the worker too.
  std::atomic<bool> terminated_{false};
};

// The one application object of the program, as the framework's code expects it.
extern TApplication* Application;

}  // namespace ui
