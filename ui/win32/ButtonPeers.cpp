#include "ui/win32/Peers.h"

namespace ui::win32 {

void ButtonPeer::CreateWindowFor(HWND parent, int id) {
  CreateSystemChild(L"BUTTON", Control().Caption(), BS_PUSHBUTTON, 0, parent, id);
}

void ButtonPeer::OnCommand(WORD code) {
  if (code == BN_CLICKED) Control().Click();
}

void RadioButtonPeer::CreateWindowFor(HWND parent, int id) {
  CreateSystemChild(L"BUTTON", Control().Caption(), BS_AUTORADIOBUTTON, 0, parent, id);
  OnChanged(Property::Checked);
}

void RadioButtonPeer::OnCommand(WORD code) {
  if (code != BN_CLICKED) return;
  // Choosing the button that is already chosen changes nothing.
  if (radio_.Checked())
    OnChanged(Property::Checked);
  else
    radio_.Click();
}

void RadioButtonPeer::OnChanged(Property property) {
  if (property == Property::Checked)
    ::SendMessageW(hwnd_, BM_SETCHECK, radio_.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace ui::win32
