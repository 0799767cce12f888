#include "ui/win32/Check.h"
#include "ui/win32/Peers.h"
#include "ui/win32/Win32Platform.h"
#include "ui/win32/WindowClasses.h"

namespace ui::win32 {

void ImagePeer::CreateWindowFor(HWND parent, int id) {
  const Rect& r = Control().Bounds();
  CreateOwnWindow(kImageClass, Control().Name(), ChildStyle() & ~WS_TABSTOP, 0, parent, r.Left,
                  r.Top, r.Width, r.Height, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
  LoadMainIcon();
}

void ImagePeer::LoadMainIcon() {
  const Rect& r = Control().Bounds();
  // The nearest image of the main icon, scaled by the system to the size.
  icon_.Reset(static_cast<HICON>(::LoadImageW(Host().Instance(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              r.Width, r.Height, LR_DEFAULTCOLOR)));
}

void ImagePeer::ApplyBounds() {
  WindowPeer::ApplyBounds();
  LoadMainIcon();
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT ImagePeer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      const auto* parent = FromHwnd(::GetParent(hwnd_));
      RECT rect{};
      ::GetClientRect(hwnd_, &rect);
      ::FillRect(reinterpret_cast<HDC>(wParam), &rect,
                 parent ? parent->BackgroundBrush() : ::GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = ::BeginPaint(hwnd_, &paint);
      if (dc) {
        if (icon_.Get()) {
          const Rect& r = Control().Bounds();
          ::DrawIconEx(dc, 0, 0, icon_.Get(), r.Width, r.Height, 0, nullptr, DI_NORMAL);
        }
        ::EndPaint(hwnd_, &paint);
      }
      return 0;
    }
    default:
      return WindowPeer::WindowProc(message, wParam, lParam);
  }
}

}  // namespace ui::win32
