#include "ui/Error.h"
#include "ui/win32/Peers.h"

namespace ui::win32 {

std::unique_ptr<WindowPeer> MakePeer(Win32Platform& platform, TControl& control) {
  // Most derived kinds first.
  if (auto* c = dynamic_cast<TTabSheet*>(&control))
    return std::make_unique<TabSheetPeer>(platform, *c);
  if (auto* c = dynamic_cast<TPageControl*>(&control))
    return std::make_unique<PageControlPeer>(platform, *c);
  if (auto* c = dynamic_cast<TPanel*>(&control)) return std::make_unique<PanelPeer>(platform, *c);
  if (dynamic_cast<TLabel*>(&control)) return std::make_unique<LabelPeer>(platform, control);
  if (auto* c = dynamic_cast<TRadioButton*>(&control))
    return std::make_unique<RadioButtonPeer>(platform, *c);
  if (dynamic_cast<TButton*>(&control)) return std::make_unique<ButtonPeer>(platform, control);
  if (dynamic_cast<TEdit*>(&control)) return std::make_unique<EditPeer>(platform, control);
  if (auto* c = dynamic_cast<TMemo*>(&control)) return std::make_unique<MemoPeer>(platform, *c);
  if (auto* c = dynamic_cast<TValueListEditor*>(&control))
    return std::make_unique<GridPeer>(platform, *c);
  if (auto* c = dynamic_cast<TProgressBar*>(&control))
    return std::make_unique<ProgressBarPeer>(platform, *c);
  if (dynamic_cast<TImage*>(&control)) return std::make_unique<ImagePeer>(platform, control);
  throw Exception(L"no window for the control " + control.Name());
}

}  // namespace ui::win32
