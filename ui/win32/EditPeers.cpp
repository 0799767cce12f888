#include "ui/win32/Check.h"
#include "ui/win32/Peers.h"

namespace ui::win32 {
namespace {

std::wstring WindowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

}  // namespace

void EditPeer::CreateWindowFor(HWND parent, int id) {
  CreateSystemChild(L"EDIT", Control().Caption(), ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                    parent, id);
  ::SendMessageW(hwnd_, EM_SETLIMITTEXT, 0, 0);  // no limit beyond the system's
}

void EditPeer::OnCommand(WORD code) {
  if (code == EN_CHANGE && !applying_) Control().CaptionFromUser(WindowText(hwnd_));
}

void EditPeer::ApplyCaption() {
  applying_ = true;
  const BOOL done = ::SetWindowTextW(hwnd_, Control().Caption().c_str());
  applying_ = false;
  if (!done) ThrowLastError(L"SetWindowTextW");
}

std::wstring MemoPeer::JoinedLines() const {
  std::wstring text;
  for (size_t i = 0; i < memo_.Lines().size(); ++i) {
    if (i > 0) text += L"\r\n";
    text += memo_.Lines()[i];
  }
  return text;
}

void MemoPeer::CreateWindowFor(HWND parent, int id) {
  DWORD style = ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL;
  if (memo_.ReadOnly) style |= ES_READONLY;
  if (memo_.VerticalScrollBar) style |= WS_VSCROLL;
  if (!memo_.WordWrap) style |= WS_HSCROLL | ES_AUTOHSCROLL;
  CreateSystemChild(L"EDIT", JoinedLines(), style, WS_EX_CLIENTEDGE, parent, id);
  ::SendMessageW(hwnd_, EM_SETLIMITTEXT, 0, 0);
}

void MemoPeer::OnChanged(Property property) {
  if (property == Property::Lines && !::SetWindowTextW(hwnd_, JoinedLines().c_str()))
    ThrowLastError(L"SetWindowTextW");
}

HBRUSH MemoPeer::OnCtlColor(HDC dc) {
  // A read-only edit asks as a static would; the text box stays white.
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
  return ::GetSysColorBrush(COLOR_WINDOW);
}

LRESULT MemoPeer::SubclassProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = WindowPeer::SubclassProc(message, wParam, lParam);
  // Tab and Enter leave a read-only text for the dialog keys.
  if (message == WM_GETDLGCODE && memo_.ReadOnly) result &= ~DLGC_WANTALLKEYS;
  return result;
}

}  // namespace ui::win32
