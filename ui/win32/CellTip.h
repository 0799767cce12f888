#pragma once

#include <string>

#include "ui/win32/CommonControls.h"

namespace ui::win32 {

// A report-view list cuts a text that is wider than its cell with "…"; this
// tooltip shows such a text whole while the mouse rests on its cell. A cell
// whose text fits shows none. The list's owner relays the list's mouse
// messages here.
class CellTip {
 public:
  CellTip() = default;
  ~CellTip();
  CellTip(const CellTip&) = delete;
  CellTip& operator=(const CellTip&) = delete;

  // Makes the tooltip for the list; throws ui::Exception when it cannot.
  void Create(HWND list, HINSTANCE instance);
  void SetFont(HFONT font);
  // A mouse message of the list, in its client coordinates.
  void Relay(UINT message, WPARAM wParam, LPARAM lParam);
  // The cells' texts or room may have changed: the cell under the mouse is
  // looked at again; `anew` also when it seems the same (a new font).
  void Refresh(bool anew);

 private:
  // The cell under the mouse as the tip last saw it.
  struct Cell {
    int row = -1;
    int column = -1;
    RECT rect{};
    std::wstring text;
    bool operator==(const Cell& other) const;
  };
  Cell CellAt(POINT point) const;
  bool IsCut(const Cell& cell) const;
  bool Point(POINT point, bool anew);
  void SetTool(const RECT& rect, const std::wstring& text);
  void Forward(UINT message, WPARAM wParam, LPARAM lParam);
  TOOLINFOW Tool() const;
  static LRESULT CALLBACK TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR data);

  HWND list_ = nullptr;
  HWND tip_ = nullptr;  // destroyed here, or with the window that owns it
  Cell shown_;
};

}  // namespace ui::win32
