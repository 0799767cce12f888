#include "ui/win32/Check.h"
#include "ui/win32/Peers.h"

namespace ui::win32 {

void LabelPeer::CreateWindowFor(HWND parent, int id) {
  // Lines break only where the text has a line break, as the size is measured.
  CreateSystemChild(L"STATIC", Control().Caption(), SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, parent, id);
}

void LabelPeer::ApplyBounds() {
  ScreenDc dc(FontHandle());
  RECT rect{0, 0, 0, 0};
  const std::wstring& text = Control().Caption();
  if (!::DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &rect,
                   DT_CALCRECT | DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS))
    ThrowLastError(L"DrawTextW");
  const Rect& place = Control().Bounds();
  if (!::MoveWindow(hwnd_, place.Left, place.Top, rect.right - rect.left, rect.bottom - rect.top,
                    TRUE))
    ThrowLastError(L"MoveWindow");
}

void LabelPeer::ApplyFont() {
  WindowPeer::ApplyFont();
  ApplyBounds();
}

void LabelPeer::ApplyCaption() {
  WindowPeer::ApplyCaption();
  ApplyBounds();
}

}  // namespace ui::win32
