#include "ui/win32/CellTip.h"

#include <algorithm>
#include <vector>

#include "ui/Error.h"
#include "ui/win32/Check.h"

namespace ui::win32 {
namespace {

constexpr UINT_PTR kToolId = 1;
constexpr UINT_PTR kSubclassId = 1;
// The room that a list leaves beside a cell's text, on both sides together:
// a text wider than its cell less this is cut. Taken generously, so that no
// cut text goes without its tip.
constexpr int kTextMargin = 12;
// A shown tip stays as long as a tooltip can while the mouse rests: a long
// text takes time to read.
constexpr int kShownMs = 32767;
// Texts longer than this are not read whole for the tip.
constexpr size_t kMostChars = 32768;

std::wstring ItemText(HWND list, int row, int column) {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const auto length = static_cast<size_t>(::SendMessageW(
        list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    // A text that fills the buffer may have been cut by it.
    if (length + 1 < buffer.size() || buffer.size() >= kMostChars)
      return std::wstring(buffer.data(), std::min(length, buffer.size() - 1));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool CellTip::Cell::operator==(const Cell& other) const {
  return row == other.row && column == other.column && ::EqualRect(&rect, &other.rect) &&
         text == other.text;
}

CellTip::~CellTip() {
  if (tip_) ::DestroyWindow(tip_);
}

void CellTip::Create(HWND list, HINSTANCE instance) {
  list_ = list;
  // Owned by the list's top-level window, like every popup of the form.
  HWND tip = ::CreateWindowExW(
      WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, list, nullptr, instance, nullptr);
  if (!tip) ThrowLastError(L"CreateWindowExW tooltips_class32");
  // The owner's destruction takes the tip with it: then it is no longer ours to destroy.
  if (!::SetWindowSubclass(tip, &CellTip::TipProc, kSubclassId,
                           reinterpret_cast<DWORD_PTR>(this))) {
    ::DestroyWindow(tip);
    throw Exception(L"SetWindowSubclass failed");
  }
  tip_ = tip;
  TOOLINFOW tool = Tool();
  tool.lpszText = const_cast<wchar_t*>(L"");
  if (!::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
    throw Exception(L"TTM_ADDTOOLW failed");
  ::SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kShownMs, 0));
  // Lines break where the text breaks them, or at the screen's width.
  ::SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, ::GetSystemMetrics(SM_CXSCREEN));
}

void CellTip::SetFont(HFONT font) {
  if (tip_) ::SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void CellTip::Relay(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!tip_) return;
  if (message == WM_MOUSEMOVE) {
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (Point(point, false)) return;
  }
  Forward(message, wParam, lParam);
}

void CellTip::Refresh(bool anew) {
  if (!tip_) return;
  POINT cursor{};
  if (!::GetCursorPos(&cursor)) return;
  POINT point = cursor;
  // A point off every cell when the mouse is elsewhere (or over the header).
  if (::WindowFromPoint(cursor) != list_ || !::ScreenToClient(list_, &point)) point = {-1, -1};
  Point(point, anew);
}

// True when the tip was told of the move here.
bool CellTip::Point(POINT point, bool anew) {
  Cell cell = CellAt(point);
  if (!IsCut(cell)) cell = Cell{};
  if (cell == shown_ && !anew) return false;
  const LPARAM at = MAKELPARAM(point.x, point.y);
  // Out of the old cell first: the tip then counts the new one as a tool
  // newly entered, and waits its time before it shows.
  SetTool(RECT{}, L"");
  Forward(WM_MOUSEMOVE, 0, at);
  shown_ = cell;
  if (cell.row < 0) return true;
  SetTool(cell.rect, cell.text);
  Forward(WM_MOUSEMOVE, 0, at);
  return true;
}

CellTip::Cell CellTip::CellAt(POINT point) const {
  LVHITTESTINFO hit{};
  hit.pt = point;
  if (::SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 ||
      hit.iItem < 0 || !(hit.flags & LVHT_ONITEM))
    return Cell{};
  Cell cell;
  cell.row = hit.iItem;
  cell.column = hit.iSubItem;
  cell.rect.top = hit.iSubItem;
  cell.rect.left = LVIR_LABEL;
  if (!::SendMessageW(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(hit.iItem),
                      reinterpret_cast<LPARAM>(&cell.rect)))
    return Cell{};
  // Only the part in view has room for the text.
  RECT client{};
  if (!::GetClientRect(list_, &client) || !::IntersectRect(&cell.rect, &cell.rect, &client))
    return Cell{};
  cell.text = ItemText(list_, cell.row, cell.column);
  return cell;
}

bool CellTip::IsCut(const Cell& cell) const {
  if (cell.row < 0 || cell.text.empty()) return false;
  const auto width = static_cast<int>(
      ::SendMessageW(list_, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(cell.text.c_str())));
  return width + kTextMargin > cell.rect.right - cell.rect.left;
}

void CellTip::SetTool(const RECT& rect, const std::wstring& text) {
  TOOLINFOW tool = Tool();
  tool.rect = rect;
  ::SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CellTip::Forward(UINT message, WPARAM wParam, LPARAM lParam) {
  MSG relayed{};
  relayed.hwnd = list_;
  relayed.message = message;
  relayed.wParam = wParam;
  relayed.lParam = lParam;
  relayed.time = static_cast<DWORD>(::GetMessageTime());
  const DWORD position = ::GetMessagePos();
  relayed.pt = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  ::SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

TOOLINFOW CellTip::Tool() const {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = list_;
  tool.uId = kToolId;
  return tool;
}

LRESULT CALLBACK CellTip::TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) {
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hwnd, &CellTip::TipProc, kSubclassId);
    reinterpret_cast<CellTip*>(data)->tip_ = nullptr;
  }
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace ui::win32
