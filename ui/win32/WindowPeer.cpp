/*
 * Ties each native window to its peer object and carries messages one way and model changes the
 * other. Windows of the program's own classes receive the peer as their creation parameter and
 * send messages to OwnProc; system controls are created first, then subclassed, and go through
 * SystemProc. Either way the peer is stored as a window property, which is how ContainerProc finds
 * the child behind a notification. Changed works in the other direction, reading the model and
 * updating the window. Both directions depend on hwnd_, which is null before creation and again
 * after WM_NCDESTROY.
 */
#include "ui/win32/WindowPeer.h"

#include "ui/Application.h"
#include "ui/Error.h"
#include "ui/win32/Check.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/Win32Platform.h"

namespace ui::win32 {
namespace {

constexpr const wchar_t* kPeerProperty = L"MoriVane.Peer";
constexpr UINT_PTR kSubclassId = 1;

// A child with its own font is skipped together with everything beneath it. A control without a
// window peer is passed over, but its children are still visited.
void RefreshFontTree(TControl& control) {
  if (auto* peer = dynamic_cast<WindowPeer*>(control.GetPeer())) peer->RefreshFont();
  for (TControl* child : control.Children())
    if (!child->HasOwnFont()) RefreshFontTree(*child);
}

}  // namespace

// Call it only inside a catch block, since it picks up the exception being handled. Showing the
// error may itself throw, hence the second try.
void ShowEscaped() {
  try {
    if (Application) Application->ShowException(std::current_exception());
  } catch (...) {
    // Nothing more can be shown; the loop goes on.
  }
}

WindowPeer::WindowPeer(Win32Platform& platform, TControl& control)
    : platform_(platform), control_(control) {}

WindowPeer::~WindowPeer() {
  // A parent destroyed first takes its children's windows with it; they then
  // detached themselves on WM_NCDESTROY.
  if (hwnd_) ::DestroyWindow(hwnd_);
}

WindowPeer* WindowPeer::FromHwnd(HWND hwnd) {
  if (!hwnd) return nullptr;
  return static_cast<WindowPeer*>(::GetPropW(hwnd, kPeerProperty));
}

// Changed does nothing while there is no window, so visibility and enabling set earlier reach the
// window through these bits.
DWORD WindowPeer::ChildStyle() const {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (ShownByModel()) style |= WS_VISIBLE;
  if (!control_.Enabled()) style |= WS_DISABLED;
  if (control_.TabStop()) style |= WS_TABSTOP;
  if (groupStart_) style |= WS_GROUP;
  return style;
}

void WindowPeer::CreateSystemChild(const wchar_t* className, const std::wstring& text, DWORD style,
                                   DWORD exStyle, HWND parent, int id) {
  const Rect& r = control_.Bounds();
  // For a child window the menu argument carries the control ID.
  HWND hwnd = ::CreateWindowExW(
      exStyle, className, text.c_str(), style | ChildStyle(), r.Left, r.Top, r.Width, r.Height,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), platform_.Instance(), nullptr);
  if (!hwnd) ThrowLastError(std::wstring(L"CreateWindowExW ") + className);
  if (!::SetPropW(hwnd, kPeerProperty, this)) {
    ::DestroyWindow(hwnd);
    ThrowLastError(L"SetPropW");
  }
  if (!::SetWindowSubclass(hwnd, &WindowPeer::SystemProc, kSubclassId,
                           reinterpret_cast<DWORD_PTR>(this))) {
    ::RemovePropW(hwnd, kPeerProperty);
    ::DestroyWindow(hwnd);
    throw Exception(L"SetWindowSubclass failed");
  }
  // Set only once every step has succeeded: the failure paths above destroy the window themselves,
  // and the destructor then finds nothing to destroy. ApplyFont needs it set.
  hwnd_ = hwnd;
  ApplyFont();
}

void WindowPeer::CreateOwnWindow(const wchar_t* className, const std::wstring& text, DWORD style,
                                 DWORD exStyle, HWND parent, int x, int y, int width, int height,
                                 HMENU menu) {
  HWND hwnd = ::CreateWindowExW(exStyle, className, text.c_str(), style, x, y, width, height,
                                parent, menu, platform_.Instance(), this);
  if (!hwnd) ThrowLastError(std::wstring(L"CreateWindowExW ") + className);
  // WM_NCCREATE has set hwnd_.
}

LRESULT CALLBACK WindowPeer::OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // hwnd_ is set here because WM_CREATE and other messages reach WindowProc before CreateWindowExW
  // returns. Answering FALSE makes the creation fail, and CreateOwnWindow then throws. Messages
  // arriving before this one find no peer and get the default handling.
  if (message == WM_NCCREATE) {
    auto* peer = static_cast<WindowPeer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (!peer || !::SetPropW(hwnd, kPeerProperty, peer)) return FALSE;
    peer->hwnd_ = hwnd;
  }
  WindowPeer* peer = FromHwnd(hwnd);
  if (!peer) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::RemovePropW(hwnd, kPeerProperty);
    // Clears hwnd_, so the default call below takes the parameter instead. WindowProc overrides do
    // not see WM_NCDESTROY.
    peer->Detach();
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // An exception must not unwind through the system code that called this procedure.
  try {
    return peer->WindowProc(message, wParam, lParam);
  } catch (...) {
    ShowEscaped();
    return 0;
  }
}

LRESULT CALLBACK WindowPeer::SystemProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR data) {
  auto* peer = reinterpret_cast<WindowPeer*>(data);
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hwnd, &WindowPeer::SystemProc, kSubclassId);
    ::RemovePropW(hwnd, kPeerProperty);
    peer->Detach();
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
  }
  try {
    return peer->SubclassProc(message, wParam, lParam);
  } catch (...) {
    ShowEscaped();
    return 0;
  }
}

LRESULT WindowPeer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT WindowPeer::SubclassProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefSubclassProc(hwnd_, message, wParam, lParam);
}

LRESULT WindowPeer::ContainerProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // A menu or accelerator command has a zero lParam, so it finds no child and falls through to
      // the default handling.
      if (WindowPeer* child = FromHwnd(reinterpret_cast<HWND>(lParam))) {
        child->OnCommand(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (WindowPeer* child = FromHwnd(header->hwndFrom)) return child->OnNotify(*header);
      break;
    }
    // The child chooses first; if it returns a brush, the colours it set in the DC stay. Otherwise
    // the text background is set to match the brush, or the text would stand on a patch of another
    // colour.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      auto dc = reinterpret_cast<HDC>(wParam);
      if (WindowPeer* child = FromHwnd(reinterpret_cast<HWND>(lParam)))
        if (HBRUSH brush = child->OnCtlColor(dc)) return reinterpret_cast<LRESULT>(brush);
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkColor(dc, BackgroundColor());
      return reinterpret_cast<LRESULT>(BackgroundBrush());
    }
    case WM_ERASEBKGND: {
      RECT rect{};
      ::GetClientRect(hwnd_, &rect);
      ::FillRect(reinterpret_cast<HDC>(wParam), &rect, BackgroundBrush());
      // Nonzero reports the background as erased.
      return 1;
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void WindowPeer::Changed(Property property) {
  if (!hwnd_) return;
  switch (property) {
    case Property::Bounds:
      ApplyBounds();
      break;
    case Property::Caption:
      ApplyCaption();
      break;
    case Property::Visible:
      ApplyVisible();
      // Must follow the change, because it tests whether the focused window is still visible and
      // enabled.
      platform_.KeepFocusUsable();
      break;
    case Property::Enabled:
      ::EnableWindow(hwnd_, control_.Enabled() ? TRUE : FALSE);
      platform_.KeepFocusUsable();
      break;
    case Property::Font:
      RefreshFontTree(control_);
      break;
    default:
      OnChanged(property);
      break;
  }
}

void WindowPeer::ApplyVisible() {
  // SW_SHOWNA shows the window without activating it, so the active window stays as it is.
  if (hwnd_) ::ShowWindow(hwnd_, ShownByModel() ? SW_SHOWNA : SW_HIDE);
}

void WindowPeer::RefreshFont() {
  if (hwnd_) ApplyFont();
}

void WindowPeer::ApplyBounds() {
  const Rect& r = control_.Bounds();
  if (!::MoveWindow(hwnd_, r.Left, r.Top, r.Width, r.Height, TRUE)) ThrowLastError(L"MoveWindow");
}

void WindowPeer::ApplyFont() {
  // Kept in a member because WM_SETFONT passes only the handle, and the control goes on drawing
  // with it.
  font_ = platform_.Fonts().Get(control_.EffectiveFont());
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Get()), TRUE);
}

void WindowPeer::ApplyCaption() {
  if (!::SetWindowTextW(hwnd_, control_.Caption().c_str())) ThrowLastError(L"SetWindowTextW");
}

}  // namespace ui::win32
