#include "ui/Error.h"
#include "ui/win32/Check.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/Peers.h"
#include "ui/win32/Win32Platform.h"

namespace ui::win32 {
namespace {

void InsertColumn(HWND list, int index, const std::wstring& title, int width) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.pszText = const_cast<wchar_t*>(title.c_str());
  column.cx = width;
  column.iSubItem = index;
  if (::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&column)) < 0)
    throw Exception(L"LVM_INSERTCOLUMNW failed");
}

void SetCell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  if (!::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                      reinterpret_cast<LPARAM>(&item)))
    throw Exception(L"LVM_SETITEMTEXTW failed");
}

void InsertRow(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<wchar_t*>(L"");
  if (::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) < 0)
    throw Exception(L"LVM_INSERTITEMW failed");
}

}  // namespace

GridPeer::~GridPeer() {
  // The window goes before the images it shows.
  if (hwnd_) ::DestroyWindow(hwnd_);
}

void GridPeer::CreateWindowFor(HWND parent, int id) {
  // The list never frees the row-height images: this peer owns them.
  DWORD style =
      LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS;
  if (grid_.Editable) style |= LVS_EDITLABELS;
  CreateSystemChild(WC_LISTVIEWW, Control().Name(), style, WS_EX_CLIENTEDGE, parent, id);
  const DWORD extended = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
  ::SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  InsertColumn(hwnd_, 0, grid_.KeyTitle, grid_.ColWidths[0]);
  InsertColumn(hwnd_, 1, grid_.ValueTitle, grid_.ColWidths[1]);
  FitRowHeight();
  cellTip_.Create(hwnd_, Host().Instance());
  cellTip_.SetFont(FontHandle());
  SyncRows();
}

void GridPeer::ApplyFont() {
  WindowPeer::ApplyFont();
  if (::SendMessageW(hwnd_, LVM_GETCOLUMNWIDTH, 0, 0) > 0) FitRowHeight();
  cellTip_.SetFont(FontHandle());
  cellTip_.Refresh(true);
}

int GridPeer::MeasuredRowHeight() {
  // The list sizes rows from its font and its small images: measure a row.
  const LRESULT count = ::SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0);
  const bool probe = count == 0;
  if (probe) InsertRow(hwnd_, 0);
  RECT rect{};
  rect.left = LVIR_BOUNDS;
  ::SendMessageW(hwnd_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect));
  if (probe) ::SendMessageW(hwnd_, LVM_DELETEITEM, 0, 0);
  return rect.bottom - rect.top;
}

void GridPeer::FitRowHeight() {
  // A row is as high as the taller of the text and the small images, so an
  // image list of blank images of the right height sets the row height.
  const int wanted = grid_.DefaultRowHeight;
  int imageHeight = wanted;
  for (int attempt = 0; attempt < 3; ++attempt) {
    HIMAGELIST images = ::ImageList_Create(1, imageHeight, ILC_COLOR32, 0, 1);
    if (!images) throw Exception(L"ImageList_Create failed");
    ::SendMessageW(hwnd_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    rowHeightImages_.Reset(images);
    const int measured = MeasuredRowHeight();
    if (measured == wanted || measured <= 0) return;
    const int next = imageHeight + wanted - measured;
    if (next < 1 || next == imageHeight) return;  // the text alone is taller
    imageHeight = next;
  }
}

void GridPeer::SyncRows() {
  const std::vector<std::wstring>& lines = grid_.Strings();
  const int wanted = static_cast<int>(lines.size());
  int count = static_cast<int>(::SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0));
  while (count > wanted) ::SendMessageW(hwnd_, LVM_DELETEITEM, static_cast<WPARAM>(--count), 0);
  while (count < wanted) InsertRow(hwnd_, count++);
  for (int row = 0; row < wanted; ++row) {
    const std::wstring& line = lines[static_cast<size_t>(row)];
    SetCell(hwnd_, row, 0, TValueListEditor::NameOf(line));
    SetCell(hwnd_, row, 1, TValueListEditor::ValueOf(line));
  }
  // The mouse may rest on a cell whose text just changed.
  cellTip_.Refresh(false);
}

void GridPeer::OnChanged(Property property) {
  if (property == Property::Lines) SyncRows();
}

LRESULT GridPeer::SubclassProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      cellTip_.Relay(message, wParam, lParam);
      break;
    default:
      break;
  }
  return WindowPeer::SubclassProc(message, wParam, lParam);
}

LRESULT GridPeer::OnNotify(NMHDR& header) {
  // Cells are never edited in place unless the grid allows it.
  if (header.code == LVN_BEGINLABELEDITW) return grid_.Editable ? FALSE : TRUE;
  return 0;
}

}  // namespace ui::win32
