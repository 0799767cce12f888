#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "os/win32/UniqueHandle.h"
#include "os/win32/Windows.h"
#include "ui/Platform.h"
#include "ui/win32/Gdi.h"

namespace ui {

class TForm;

// The framework over real windows (comctl32 version 6). Hand-offs wake the
// UI thread through a message to the hidden application window, which every
// message loop on the thread dispatches, modal ones included.
class Win32Platform : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;

  void Initialize(TApplication& app) override;
  void Realise(TForm& form) override;
  void Run(TApplication& app) override;
  void Terminate() override;
  int MessageBox(TApplication& app, const std::wstring& text, const std::wstring& caption,
                 unsigned flags) override;
  bool AskCredentials(TApplication& app, const std::wstring& caption, const std::wstring& text,
                      std::wstring& user, std::wstring& password) override;
  void Wake() override;
  void WaitServing(const std::function<bool()>& done) override;
  void* Handle() override { return appWindow_; }

  // For the peers.
  HINSTANCE Instance() const { return instance_; }
  win32::FontCache& Fonts() { return fonts_; }
  TApplication* App() const { return app_; }
  // The main form's window, or null.
  HWND MainWindow() const;
  // Moves the keyboard focus on when its control was hidden or disabled.
  void KeepFocusUsable();
  // True the first time the form becomes the application's active form.
  bool BecomesActiveForm(TForm& form);
  void FormGone(TForm& form);

 private:
  static LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void RegisterClasses();
  void ServeHandOffs();
  bool PreTranslate(MSG& message);

  HINSTANCE instance_;
  TApplication* app_ = nullptr;
  HWND appWindow_ = nullptr;
  os::win32::UniqueHandle wakeEvent_;
  // One wake message in the queue is enough: its handler serves every entry.
  std::atomic<bool> wakePosted_{false};
  win32::FontCache fonts_;
  TForm* activeForm_ = nullptr;
  DWORD uiThread_ = 0;
  bool comStarted_ = false;
};

}  // namespace ui
