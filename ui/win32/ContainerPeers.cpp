#include "ui/win32/Check.h"
#include "ui/win32/Peers.h"
#include "ui/win32/Win32Platform.h"
#include "ui/win32/WindowClasses.h"

namespace ui::win32 {
namespace {

int SystemColorIndex(SystemColor color) {
  return color == SystemColor::Window ? COLOR_WINDOW : COLOR_BTNFACE;
}

}  // namespace

DWORD ContainerPeer::ChildStyle() const {
  // A container is entered by the dialog keys, never a stop of its own.
  return (WindowPeer::ChildStyle() & ~WS_TABSTOP) | WS_CLIPCHILDREN;
}

void ContainerPeer::CreateWindowFor(HWND parent, int id) {
  const Rect place = PlaceInParent();
  CreateOwnWindow(kContainerClass, Control().Name(), ChildStyle(), WS_EX_CONTROLPARENT, parent,
                  place.Left, place.Top, place.Width, place.Height,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
}

void ContainerPeer::ApplyBounds() {
  const Rect place = PlaceInParent();
  if (!::MoveWindow(hwnd_, place.Left, place.Top, place.Width, place.Height, TRUE))
    ThrowLastError(L"MoveWindow");
}

LRESULT ContainerPeer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ContainerProc(message, wParam, lParam);
}

COLORREF PanelPeer::BackgroundColor() const {
  return ::GetSysColor(SystemColorIndex(panel_.Color));
}

HBRUSH PanelPeer::BackgroundBrush() const {
  return ::GetSysColorBrush(SystemColorIndex(panel_.Color));
}

LRESULT PanelPeer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && panel_.Bevels == Bevel::RaisedOuterLoweredInner) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(hwnd_, &paint);
    if (dc) {
      RECT rect{};
      ::GetClientRect(hwnd_, &rect);
      ::DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
      ::InflateRect(&rect, -1, -1);
      ::DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
      ::EndPaint(hwnd_, &paint);
    }
    return 0;
  }
  if (message == WM_SIZE && panel_.Bevels != Bevel::None) {
    // The bevel follows the edge: repaint it whole.
    ::InvalidateRect(hwnd_, nullptr, TRUE);
  }
  return ContainerPeer::WindowProc(message, wParam, lParam);
}

void PageControlPeer::OnChanged(Property property) {
  if (property != Property::ActivePage) return;
  for (TTabSheet* page : pages_.Pages())
    if (auto* peer = dynamic_cast<WindowPeer*>(page->GetPeer())) peer->ApplyVisible();
  Host().KeepFocusUsable();
}

void PageControlPeer::ApplyBounds() {
  ContainerPeer::ApplyBounds();
  for (TTabSheet* page : pages_.Pages())
    if (auto* peer = dynamic_cast<WindowPeer*>(page->GetPeer())) peer->Changed(Property::Bounds);
}

bool TabSheetPeer::ShownByModel() const {
  const TPageControl* owner = sheet_.PageControl();
  return sheet_.Visible() && owner && owner->ActivePage() == &sheet_;
}

Rect TabSheetPeer::PlaceInParent() const {
  const TPageControl* owner = sheet_.PageControl();
  if (!owner) return {};
  return {0, 0, owner->Bounds().Width, owner->Bounds().Height};
}

}  // namespace ui::win32
