#pragma once

#include <string>

#include "os/win32/Windows.h"
#include "ui/Control.h"
#include "ui/win32/Gdi.h"

namespace ui {
class Win32Platform;
}

namespace ui::win32 {

// The native window of one control. The model stays the truth: the peer
// mirrors it on Changed and reports user input back into it.
class WindowPeer : public Peer {
 public:
  WindowPeer(Win32Platform& platform, TControl& control);
  ~WindowPeer() override;
  WindowPeer(const WindowPeer&) = delete;
  WindowPeer& operator=(const WindowPeer&) = delete;

  HWND Hwnd() const { return hwnd_; }
  void* NativeHandle() const override { return hwnd_; }
  TControl& Control() const { return control_; }
  Win32Platform& Host() const { return platform_; }
  static WindowPeer* FromHwnd(HWND hwnd);

  // Makes the window; children of a container are created after it.
  virtual void CreateWindowFor(HWND parent, int id) = 0;
  void Changed(Property property) override;

  // Notifications that the parent window receives for this control.
  virtual void OnCommand(WORD) {}
  virtual LRESULT OnNotify(NMHDR&) { return 0; }
  // The background for a child's WM_CTLCOLOR*; null lets the parent choose.
  virtual HBRUSH OnCtlColor(HDC) { return nullptr; }
  // What children of this window are drawn on.
  virtual COLORREF BackgroundColor() const { return ::GetSysColor(COLOR_BTNFACE); }
  virtual HBRUSH BackgroundBrush() const { return ::GetSysColorBrush(COLOR_BTNFACE); }

  // Whether the window should be shown: the model's Visible, for most.
  virtual bool ShownByModel() const { return control_.Visible(); }
  virtual void ApplyVisible();
  // Re-reads the effective font (after an ancestor's font changed).
  void RefreshFont();

  // The procedure of our own window classes (forms, containers, images).
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Messages of a subclassed system control before its own procedure.
  virtual LRESULT SubclassProc(UINT message, WPARAM wParam, LPARAM lParam);
  void Detach() { hwnd_ = nullptr; }

 protected:
  // Creates a child window of a system class, subclassed for our routing.
  void CreateSystemChild(const wchar_t* className, const std::wstring& text, DWORD style,
                         DWORD exStyle, HWND parent, int id);
  // Creates a window of one of our own classes.
  void CreateOwnWindow(const wchar_t* className, const std::wstring& text, DWORD style,
                       DWORD exStyle, HWND parent, int x, int y, int width, int height, HMENU menu);
  virtual void ApplyBounds();
  virtual void ApplyFont();
  virtual void ApplyCaption();
  // Properties beyond the common ones.
  virtual void OnChanged(Property) {}
  HFONT FontHandle() const { return font_ ? font_->Get() : nullptr; }
  // Default handling of a container: routes children's notifications.
  LRESULT ContainerProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The common child styles: visibility, enabling, tab stop, group start.
  virtual DWORD ChildStyle() const;

 public:
  // Whether the control starts a dialog group (radio buttons share one).
  void SetGroupStart(bool start) { groupStart_ = start; }

 protected:
  HWND hwnd_ = nullptr;

 public:
  // The procedure of our own window classes; routes to the peer.
  static LRESULT CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK SystemProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR data);

  Win32Platform& platform_;
  TControl& control_;
  SharedFont font_;
  bool groupStart_ = true;
};

// Runs a model call made from a window procedure; an exception is shown in
// the standard error box and the message loop goes on.
template <class F>
void Guarded(F&& f);
void ShowEscaped();

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    ShowEscaped();
  }
}

}  // namespace ui::win32
