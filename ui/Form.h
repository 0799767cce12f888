#pragma once

#include <functional>

#include "ui/Control.h"

namespace ui {

class TApplication;

enum class BorderStyle { Dialog, SizeToolWin };
enum class FormPosition { ScreenCenter, Designed };

using TCloseQueryEvent = std::function<void(TControl* sender, bool& canClose)>;

// A top-level window. Its bounds are the client area; Left and Top place the
// window itself on the screen when the position is Designed.
class TForm : public TControl {
 public:
  explicit TForm(TApplication* owner, std::wstring name);
  ~TForm() override;

  TApplication* Owner() const { return owner_; }
  void SetClientSize(int width, int height);
  void SetPlace(int left, int top);  // the window's outer top-left corner

  BorderStyle Border = BorderStyle::Dialog;
  FormPosition Position = FormPosition::Designed;
  SystemColor Color = SystemColor::ButtonFace;
  // The screen's left and top of the window, for Position Designed.
  int WindowLeft = 0;
  int WindowTop = 0;

  TNotifyEvent OnActivate;
  TCloseQueryEvent OnCloseQuery;

  // Asks OnCloseQuery; when allowed the form hides, and closing the main form
  // terminates the application. Once the application ends the main form asks
  // nothing more.
  void Close();
  // The realisation's activation of the window.
  void Activate();
  // The window's native handle (a HWND), or null before realisation and in tests.
  void* Handle() const { return GetPeer() ? GetPeer()->NativeHandle() : nullptr; }

 private:
  TApplication* owner_;
};

}  // namespace ui
