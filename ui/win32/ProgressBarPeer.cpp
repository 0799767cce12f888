#include <algorithm>

#include "ui/win32/CommonControls.h"
#include "ui/win32/Peers.h"

namespace ui::win32 {
namespace {

// Where the fill of `position` ends in the bar's client area.
int FillEdge(const RECT& client, int min, int max, int position) {
  const long long range = static_cast<long long>(max) - min;
  if (range <= 0) return client.left;
  const long long filled = static_cast<long long>(std::clamp(position, min, max)) - min;
  return client.left + static_cast<int>(filled * (client.right - client.left) / range);
}

}  // namespace

void ProgressBarPeer::CreateWindowFor(HWND parent, int id) {
  CreateSystemChild(PROGRESS_CLASSW, Control().Name(), 0, 0, parent, id);
  shown_.reset();
  ApplyRange();
}

void ProgressBarPeer::OnChanged(Property property) {
  if (property == Property::Range) ApplyRange();
}

void ProgressBarPeer::ApplyRange() {
  const Shown next{bar_.Min(), bar_.Max(), bar_.Position()};
  // The bar repaints itself at once on a new position, while the downloading
  // thread waits for the change; painted from the message loop instead, the
  // repaint overlaps the download. Turning redraw off drops what was still to
  // be painted, so that is asked for again afterwards.
  RECT pending{};
  const bool hadPending = ::GetUpdateRect(hwnd_, &pending, FALSE);
  ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(next.min),
                 static_cast<LPARAM>(next.max));
  // The bar clamps a position beyond the range: a full bar.
  ::SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(next.position), 0);
  ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  // Results unused here and below: a bar whose window is gone has nothing left to show.
  if (hadPending) ::InvalidateRect(hwnd_, &pending, FALSE);
  InvalidateChange(next);
  shown_ = next;
}

// Only the stretch between the old and the new end of the fill is repainted:
// a whole bar per step was most of the cost of a download's progress.
void ProgressBarPeer::InvalidateChange(const Shown& next) {
  RECT client{};
  if (!shown_ || shown_->min != next.min || shown_->max != next.max ||
      !::GetClientRect(hwnd_, &client)) {
    ::InvalidateRect(hwnd_, nullptr, FALSE);
    return;
  }
  if (shown_->position == next.position) return;
  const int before = FillEdge(client, next.min, next.max, shown_->position);
  const int after = FillEdge(client, next.min, next.max, next.position);
  // The fill is drawn in blocks about two thirds of the bar's height wide, with
  // borders: a margin of the height on each side takes in the block at either end.
  const int margin = client.bottom - client.top;
  RECT changed{std::min(before, after) - margin, client.top, std::max(before, after) + margin,
               client.bottom};
  ::InvalidateRect(hwnd_, &changed, FALSE);
}

}  // namespace ui::win32
