#include "ui/Application.h"
#include "ui/win32/Check.h"
#include "ui/win32/Peers.h"
#include "ui/win32/Win32Platform.h"
#include "ui/win32/WindowClasses.h"

namespace ui::win32 {
namespace {

bool IsPushButton(HWND hwnd) {
  wchar_t className[16] = {};
  if (!::GetClassNameW(hwnd, className, 16) || ::lstrcmpiW(className, L"Button") != 0) return false;
  const LONG_PTR type = ::GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

void SetIcon(HWND hwnd, HINSTANCE instance, WPARAM which, int sizeMetric) {
  const int size = ::GetSystemMetrics(sizeMetric);
  // Shared icons live as long as the module: nothing to free.
  if (HANDLE icon = ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED))
    ::SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

}  // namespace

FormPeer::~FormPeer() {
  Host().FormGone(form_);
}

RECT FormPeer::WindowRect() const {
  const Rect& client = form_.Bounds();
  RECT rect{0, 0, client.Width, client.Height};
  if (!::AdjustWindowRectEx(&rect, style_, FALSE, exStyle_)) ThrowLastError(L"AdjustWindowRectEx");
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  int left = form_.WindowLeft;
  int top = form_.WindowTop;
  if (form_.Position == FormPosition::ScreenCenter) {
    left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  return {left, top, left + width, top + height};
}

void FormPeer::CreateWindowFor(HWND owner, int) {
  style_ = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  exStyle_ = WS_EX_CONTROLPARENT;
  if (form_.Border == BorderStyle::SizeToolWin) {
    style_ |= WS_THICKFRAME;
    exStyle_ |= WS_EX_TOOLWINDOW;
  }
  TApplication* app = Host().App();
  const bool main = app && app->MainForm() == &form_;
  if (main && app->MainFormOnTaskBar) {
    exStyle_ |= WS_EX_APPWINDOW;
    owner = nullptr;
  }
  const RECT rect = WindowRect();
  CreateOwnWindow(kFormClass, form_.Caption(), style_, exStyle_, owner, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, nullptr);
  SetIcon(hwnd_, Host().Instance(), ICON_BIG, SM_CXICON);
  SetIcon(hwnd_, Host().Instance(), ICON_SMALL, SM_CXSMICON);
}

void FormPeer::ApplyBounds() {
  const RECT rect = WindowRect();
  if (!::SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.right - rect.left,
                      rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE))
    ThrowLastError(L"SetWindowPos");
}

void FormPeer::ApplyVisible() {
  if (!hwnd_) return;
  if (form_.Visible()) {
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
  } else {
    ::ShowWindow(hwnd_, SW_HIDE);
  }
}

void FormPeer::RestoreFocus() {
  HWND target = lastFocus_;
  if (!target || !::IsChild(hwnd_, target) || !::IsWindowVisible(target) ||
      !::IsWindowEnabled(target))
    target = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (target) ::SetFocus(target);
}

LRESULT FormPeer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // The model asks its close query; the window is never destroyed here.
      form_.Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
        return 0;
      }
      RestoreFocus();
      if (Host().BecomesActiveForm(form_)) form_.Activate();
      return 0;
    case WM_COMMAND:
      if (lParam == 0 && LOWORD(wParam) == IDOK) {
        // Enter presses the focused button, as in a dialog.
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(hwnd_, focus) && IsPushButton(focus) && FromHwnd(focus))
          ::SendMessageW(focus, BM_CLICK, 0, 0);
        return 0;
      }
      if (lParam == 0) return 0;  // Escape and menu commands: nothing
      break;
    default:
      break;
  }
  return ContainerProc(message, wParam, lParam);
}

}  // namespace ui::win32
