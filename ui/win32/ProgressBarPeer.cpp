#include "ui/win32/CommonControls.h"
#include "ui/win32/Peers.h"

namespace ui::win32 {

void ProgressBarPeer::CreateWindowFor(HWND parent, int id) {
  CreateSystemChild(PROGRESS_CLASSW, Control().Name(), 0, 0, parent, id);
  ApplyRange();
}

void ProgressBarPeer::OnChanged(Property property) {
  if (property == Property::Range) ApplyRange();
}

void ProgressBarPeer::ApplyRange() {
  // The bar repaints itself at once on a new position, while the downloading
  // thread waits for the change; painted from the message loop instead, the
  // repaint overlaps the download.
  ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(bar_.Min()),
                 static_cast<LPARAM>(bar_.Max()));
  // The bar clamps a position beyond the range: a full bar.
  ::SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(bar_.Position()), 0);
  ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  // Result unused: a bar whose window is gone has nothing left to show.
  ::InvalidateRect(hwnd_, nullptr, FALSE);
}

}  // namespace ui::win32
