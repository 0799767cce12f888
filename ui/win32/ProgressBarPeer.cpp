#include <algorithm>

#include "ui/win32/CommonControls.h"
#include "ui/win32/Peers.h"

namespace ui::win32 {
namespace {

struct BarState {
  int min;
  int max;
  int position;
};

// What the bar shows now, as it keeps it (a position clamped to the range).
BarState Shown(HWND bar) {
  PBRANGE range{};
  ::SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  const auto position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
  return {range.iLow, range.iHigh, position};
}

// Where the fill of `position` ends in the bar's client area.
int FillEdge(const RECT& client, int min, int max, int position) {
  const long long range = static_cast<long long>(max) - min;
  if (range <= 0) return client.left;
  const long long filled = static_cast<long long>(std::clamp(position, min, max)) - min;
  return client.left + static_cast<int>(filled * (client.right - client.left) / range);
}

// Only the stretch between the old and the new end of the fill is repainted:
// a whole bar per step was most of the cost of a download's progress.
// Results unused: a bar whose window is gone has nothing left to show.
void InvalidateChange(HWND bar, const BarState& before, const BarState& after) {
  RECT client{};
  if (before.min != after.min || before.max != after.max || !::GetClientRect(bar, &client)) {
    ::InvalidateRect(bar, nullptr, FALSE);
    return;
  }
  if (before.position == after.position) return;
  const int from = FillEdge(client, after.min, after.max, before.position);
  const int to = FillEdge(client, after.min, after.max, after.position);
  // The fill is drawn in blocks about two thirds of the bar's height wide, with
  // borders: a margin of the height on each side takes in the block at either end.
  const int margin = client.bottom - client.top;
  RECT changed{std::min(from, to) - margin, client.top, std::max(from, to) + margin, client.bottom};
  ::InvalidateRect(bar, &changed, FALSE);
}

}  // namespace

void ProgressBarPeer::CreateWindowFor(HWND parent, int id) {
  CreateSystemChild(PROGRESS_CLASSW, Control().Name(), 0, 0, parent, id);
  ApplyRange();
}

void ProgressBarPeer::OnChanged(Property property) {
  if (property == Property::Range) ApplyRange();
}

void ProgressBarPeer::ApplyRange() {
  const BarState before = Shown(hwnd_);
  // The bar repaints itself at once on a new position, while the downloading
  // thread waits for the change; painted from the message loop instead, the
  // repaint overlaps the download. Turning redraw off drops what was still to
  // be painted, so that is asked for again afterwards.
  RECT pending{};
  const bool hadPending = ::GetUpdateRect(hwnd_, &pending, FALSE);
  ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(bar_.Min()),
                 static_cast<LPARAM>(bar_.Max()));
  // The bar clamps a position beyond the range: a full bar.
  ::SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(bar_.Position()), 0);
  ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  if (hadPending) ::InvalidateRect(hwnd_, &pending, FALSE);
  InvalidateChange(hwnd_, before, Shown(hwnd_));
}

}  // namespace ui::win32
