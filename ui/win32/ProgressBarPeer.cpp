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
  ::SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(bar_.Min()),
                 static_cast<LPARAM>(bar_.Max()));
  // The bar clamps a position beyond the range: a full bar.
  ::SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(bar_.Position()), 0);
}

}  // namespace ui::win32
