#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class TApplication;
class TControl;
class TForm;

// A realisation of the framework: real windows, or none at all in tests.
class Platform {
 public:
  virtual ~Platform() = default;
  // Makes the application's own (hidden) window.
  virtual void Initialize(TApplication& app) = 0;
  // Gives the form and its controls their realisation.
  virtual void Realise(TForm& form) = 0;
  // Shows the main form and runs the message loop until Terminate.
  virtual void Run(TApplication& app) = 0;
  virtual void Terminate() = 0;
  // Modal to the main form; returns the pressed button's id.
  virtual int MessageBox(TApplication& app, const std::wstring& text, const std::wstring& caption,
                         unsigned flags) = 0;
  // The system's dialog for a user name and password, modal to the main form
  // and never saving what is typed; false when the user cancelled.
  virtual bool AskCredentials(TApplication& app, const std::wstring& caption,
                              const std::wstring& text, std::wstring& user,
                              std::wstring& password) = 0;
  // Wakes the UI thread to serve queued hand-offs; any thread.
  virtual void Wake() = 0;
  // On the UI thread: blocks until done() holds, serving hand-offs and the
  // system's cross-thread messages meanwhile.
  virtual void WaitServing(const std::function<bool()>& done) = 0;
  // The application window's native handle (a HWND), or null.
  virtual void* Handle() = 0;
};

}  // namespace ui
