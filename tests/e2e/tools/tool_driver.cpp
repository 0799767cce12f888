// Drives the programs' windows for the Wine tests: finds windows and
// controls, clicks, types, answers message boxes and reads controls. Every
// answer is one JSON object per line, UTF-8. Exit code 0 on success, 1 when a
// wait timed out or a window was not found, 2 on a usage error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "os/Text.h"
#include "os/win32/UniqueHandle.h"
#include "ui/win32/CommonControls.h"

namespace {

using os::win32::UniqueHandle;

// --- output ---------------------------------------------------------------

std::wstring Quote(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"':
        out += L"\\\"";
        break;
      case L'\\':
        out += L"\\\\";
        break;
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\t':
        out += L"\\t";
        break;
      default:
        if (c < 0x20) {
          wchar_t buffer[8];
          std::swprintf(buffer, 8, L"\\u%04x", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + L"\"";
}

// Builds one JSON object.
class Json {
 public:
  Json& Text(const wchar_t* key, const std::wstring& value) { return Raw(key, Quote(value)); }
  Json& Number(const wchar_t* key, long long value) { return Raw(key, std::to_wstring(value)); }
  Json& Bool(const wchar_t* key, bool value) { return Raw(key, value ? L"true" : L"false"); }
  Json& Raw(const wchar_t* key, const std::wstring& json) {
    body_ += (body_.empty() ? L"" : L",") + Quote(key) + L":" + json;
    return *this;
  }
  std::wstring Str() const { return L"{" + body_ + L"}"; }

 private:
  std::wstring body_;
};

void Emit(const std::wstring& json) {
  const std::string line = os::ToUtf8(json) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int Fail(const std::wstring& message, int code = 1) {
  Emit(Json().Text(L"error", message).Str());
  return code;
}

// --- windows ----------------------------------------------------------------

long long HandleNumber(HWND hwnd) {
  return static_cast<long long>(reinterpret_cast<uintptr_t>(hwnd));
}

HWND HandleFrom(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  return name;
}

// An emulated 32-bit program on a loaded machine can leave its messages
// unanswered for seconds: wait for it rather than read an empty text.
constexpr UINT kTextTimeoutMs = 30000;

std::wstring TextOf(HWND hwnd) {
  // WM_GETTEXT is marshalled between processes; GetWindowText is not.
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kTextTimeoutMs, &length))
    return L"";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_NORMAL, kTextTimeoutMs, &copied);
  text.resize(copied);
  return text;
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> found;
  ::EnumChildWindows(parent, &Collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> found;
  ::EnumWindows(&Collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

DWORD ProcessOf(HWND hwnd) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

// The window's rectangle in its parent's client coordinates (screen ones for
// a top-level window).
RECT PlaceOf(HWND hwnd) {
  RECT rect{};
  ::GetWindowRect(hwnd, &rect);
  HWND parent = (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? ::GetParent(hwnd) : nullptr;
  if (parent) ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

Json Describe(HWND hwnd) {
  const RECT place = PlaceOf(hwnd);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  Json json;
  json.Number(L"hwnd", HandleNumber(hwnd))
      .Number(L"id", ::GetDlgCtrlID(hwnd))
      .Number(L"parent", HandleNumber(::GetAncestor(hwnd, GA_PARENT)))
      .Text(L"class", ClassOf(hwnd))
      .Text(L"text", TextOf(hwnd))
      .Number(L"left", place.left)
      .Number(L"top", place.top)
      .Number(L"width", place.right - place.left)
      .Number(L"height", place.bottom - place.top)
      .Number(L"clientWidth", client.right)
      .Number(L"clientHeight", client.bottom)
      .Bool(L"visible", ::IsWindowVisible(hwnd) != FALSE)
      .Bool(L"enabled", ::IsWindowEnabled(hwnd) != FALSE)
      .Number(L"style", static_cast<long long>(::GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xFFFFFFFF))
      .Number(L"exStyle",
              static_cast<long long>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & 0xFFFFFFFF));
  if (ClassOf(hwnd) == L"Button") {
    DWORD_PTR check = 0;
    ::SendMessageTimeoutW(hwnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &check);
    json.Bool(L"checked", check == BST_CHECKED);
  }
  return json;
}

bool WaitUntil(DWORD timeoutMs, const std::function<bool()>& done) {
  const ULONGLONG until = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    if (::GetTickCount64() >= until) return false;
    ::Sleep(20);
  }
}

// A visible message box of the process (dialog class #32770).
HWND FindMessageBox(DWORD pid) {
  for (HWND hwnd : TopLevelWindows())
    if (ClassOf(hwnd) == L"#32770" && ProcessOf(hwnd) == pid && ::IsWindowVisible(hwnd))
      return hwnd;
  return nullptr;
}

// --- another process's memory -------------------------------------------------

// A block in the target process, for the list and header messages.
class RemoteBlock {
 public:
  RemoteBlock(HWND owner, size_t size) : size_(size) {
    process_.Reset(::OpenProcess(
        PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
        FALSE, ProcessOf(owner)));
    if (!process_.Valid()) return;
    BOOL wow64 = FALSE;
    if (!::IsWow64Process(process_.Get(), &wow64)) return;
    narrow_ = sizeof(void*) == 8 && wow64;
    address_ = ::VirtualAllocEx(process_.Get(), nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (address_) ::VirtualFreeEx(process_.Get(), address_, 0, MEM_RELEASE);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;
  bool Valid() const { return address_ != nullptr; }
  // A 32-bit target reads the structures with 32-bit pointers.
  bool Narrow() const { return narrow_; }
  char* At(size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool Write(size_t offset, const void* data, size_t size) {
    return ::WriteProcessMemory(process_.Get(), At(offset), data, size, nullptr) != FALSE;
  }
  bool Read(size_t offset, void* data, size_t size) {
    return ::ReadProcessMemory(process_.Get(), At(offset), data, size, nullptr) != FALSE;
  }

 private:
  UniqueHandle process_;
  void* address_ = nullptr;
  size_t size_;
  bool narrow_ = false;
};

constexpr size_t kTextChars = 1024;
constexpr size_t kTextOffset = 512;  // the structure first, then its text buffer

// LVITEMW and HDITEMW as a process with pointers of type P lays them out.
template <typename P>
struct ListItem {
  UINT mask;
  int iItem, iSubItem;
  UINT state, stateMask;
  P pszText;
  int cchTextMax, iImage;
  P lParam;
  int iIndent, iGroupId;
  UINT cColumns;
  P puColumns, piColFmt;
  int iGroup;
};
template <typename P>
struct HeaderItem {
  UINT mask;
  int cxy;
  P pszText, hbm;
  int cchTextMax, fmt;
  P lParam;
  int iImage, iOrder;
  UINT type;
  P pvFilter;
  UINT state;
};
// TTTOOLINFOW likewise.
template <typename P>
struct ToolInfo {
  UINT cbSize, uFlags;
  P hwnd, uId;
  RECT rect;
  P hinst, lpszText, lParam, lpReserved;
};
static_assert(sizeof(ListItem<uintptr_t>) == sizeof(LVITEMW));
static_assert(sizeof(ToolInfo<uintptr_t>) == sizeof(TTTOOLINFOW));
static_assert(sizeof(HeaderItem<uintptr_t>) == sizeof(HDITEMW));

std::wstring ReadRemoteText(RemoteBlock& block) {
  std::wstring text(kTextChars, L'\0');
  block.Read(kTextOffset, text.data(), kTextChars * sizeof(wchar_t));
  text.resize(text.find(L'\0') == std::wstring::npos ? kTextChars : text.find(L'\0'));
  return text;
}

template <typename P>
std::wstring CellTextAs(HWND list, RemoteBlock& block, int row, int column) {
  ListItem<P> item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = static_cast<P>(reinterpret_cast<uintptr_t>(block.At(kTextOffset)));
  item.cchTextMax = kTextChars;
  const wchar_t empty = L'\0';
  block.Write(kTextOffset, &empty, sizeof empty);
  block.Write(0, &item, sizeof item);
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(block.At(0)));
  return ReadRemoteText(block);
}

std::wstring CellText(HWND list, RemoteBlock& block, int row, int column) {
  return block.Narrow() ? CellTextAs<uint32_t>(list, block, row, column)
                        : CellTextAs<uintptr_t>(list, block, row, column);
}

// The column's text and width.
template <typename P>
std::pair<std::wstring, int> ColumnAs(HWND header, RemoteBlock& block, int column) {
  HeaderItem<P> item{};
  item.mask = HDI_TEXT | HDI_WIDTH;
  item.pszText = static_cast<P>(reinterpret_cast<uintptr_t>(block.At(kTextOffset)));
  item.cchTextMax = kTextChars;
  block.Write(0, &item, sizeof item);
  ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(block.At(0)));
  block.Read(0, &item, sizeof item);
  return {ReadRemoteText(block), item.cxy};
}

std::pair<std::wstring, int> Column(HWND header, RemoteBlock& block, int column) {
  return block.Narrow() ? ColumnAs<uint32_t>(header, block, column)
                        : ColumnAs<uintptr_t>(header, block, column);
}

// The tools of a tooltip window: the window and ID each belongs to, its
// rectangle there and its text.
template <typename P>
std::wstring ToolsAs(HWND tip, RemoteBlock& block) {
  std::wstring tools;
  const auto count = static_cast<int>(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    ToolInfo<P> tool{};
    tool.cbSize = sizeof tool;
    block.Write(0, &tool, sizeof tool);
    if (!::SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(block.At(0))) ||
        !block.Read(0, &tool, sizeof tool))
      continue;
    tool.lpszText = static_cast<P>(reinterpret_cast<uintptr_t>(block.At(kTextOffset)));
    const wchar_t empty = L'\0';
    block.Write(kTextOffset, &empty, sizeof empty);
    block.Write(0, &tool, sizeof tool);
    ::SendMessageW(tip, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(block.At(0)));
    tools += (tools.empty() ? L"" : L",") + Json()
                                                .Number(L"hwnd", static_cast<long long>(tool.hwnd))
                                                .Number(L"id", static_cast<long long>(tool.uId))
                                                .Number(L"left", tool.rect.left)
                                                .Number(L"top", tool.rect.top)
                                                .Number(L"right", tool.rect.right)
                                                .Number(L"bottom", tool.rect.bottom)
                                                .Text(L"text", ReadRemoteText(block))
                                                .Str();
  }
  return L"[" + tools + L"]";
}

// The cell's rectangle in the list's client area.
bool CellRect(HWND list, RemoteBlock& block, int row, int column, RECT& rect) {
  rect = {};
  rect.top = column;
  rect.left = LVIR_LABEL;
  return block.Write(0, &rect, sizeof rect) &&
         ::SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(block.At(0))) &&
         block.Read(0, &rect, sizeof rect);
}

// --- commands -------------------------------------------------------------------

int WaitWindow(const std::wstring& caption, DWORD timeoutMs, const std::wstring& lastClass) {
  HWND found = nullptr;
  const bool ok = WaitUntil(timeoutMs, [&] {
    HWND hwnd = ::FindWindowW(nullptr, caption.c_str());
    if (!hwnd || !::IsWindowVisible(hwnd)) return false;
    if (!lastClass.empty()) {
      bool present = false;
      for (HWND child : Descendants(hwnd))
        if (::lstrcmpiW(ClassOf(child).c_str(), lastClass.c_str()) == 0) present = true;
      if (!present) return false;
    }
    found = hwnd;
    return true;
  });
  if (!ok) return Fail(L"no visible window captioned " + caption);
  Emit(Describe(found).Number(L"pid", ProcessOf(found)).Str());
  return 0;
}

int Controls(HWND window) {
  if (!::IsWindow(window)) return Fail(L"no such window");
  for (HWND child : Descendants(window)) Emit(Describe(child).Str());
  return 0;
}

int Window(HWND window) {
  if (!::IsWindow(window)) return Fail(L"no such window");
  HWND owner = ::GetWindow(window, GW_OWNER);
  Emit(Describe(window)
           .Number(L"pid", ProcessOf(window))
           .Number(L"owner", HandleNumber(owner))
           .Bool(L"foreground", ::GetForegroundWindow() == window)
           .Str());
  return 0;
}

int MessageBoxInfo(DWORD pid, DWORD timeoutMs) {
  HWND box = nullptr;
  if (!WaitUntil(timeoutMs, [&] { return (box = FindMessageBox(pid)) != nullptr; }))
    return Fail(L"no message box");
  std::wstring text;
  std::wstring buttons;
  bool icon = false;
  int defaultId = 0;  // the button drawn as the default one
  for (HWND child : Descendants(box)) {
    const std::wstring cls = ClassOf(child);
    if (cls == L"Static" && ::GetDlgCtrlID(child) == 0xFFFF) text = TextOf(child);
    // An icon shows as a visible icon static that holds one.
    if (cls == L"Static" && ::IsWindowVisible(child) &&
        (::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      DWORD_PTR held = 0;
      ::SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &held);
      icon = icon || held != 0;
    }
    if (cls == L"Button" && ::IsWindowVisible(child)) {
      if ((::GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        defaultId = ::GetDlgCtrlID(child);
      buttons += (buttons.empty() ? L"" : L",") +
                 Json().Number(L"id", ::GetDlgCtrlID(child)).Text(L"text", TextOf(child)).Str();
    }
  }
  HWND owner = ::GetWindow(box, GW_OWNER);
  Emit(Json()
           .Number(L"hwnd", HandleNumber(box))
           .Text(L"caption", TextOf(box))
           .Text(L"text", text)
           .Raw(L"buttons", L"[" + buttons + L"]")
           .Bool(L"icon", icon)
           .Number(L"defaultId", defaultId)
           .Number(L"owner", HandleNumber(owner))
           .Bool(L"ownerEnabled", owner && ::IsWindowEnabled(owner))
           .Bool(L"topmost", (::GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0)
           .Str());
  return 0;
}

int Press(HWND box, int id) {
  HWND button = nullptr;
  for (HWND child : Descendants(box))
    if (ClassOf(child) == L"Button" && ::GetDlgCtrlID(child) == id) button = child;
  if (!button) return Fail(L"no button of that id");
  // Posted: the box's owner may run a modal loop of its own afterwards.
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  Emit(Json().Bool(L"pressed", true).Str());
  return 0;
}

int Grid(HWND list) {
  if (ClassOf(list) != WC_LISTVIEWW) return Fail(L"not a list view");
  RemoteBlock block(list, kTextOffset + kTextChars * sizeof(wchar_t));
  if (!block.Valid()) return Fail(L"cannot reach the list's process");

  std::wstring columns;
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columnCount =
      header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  for (int c = 0; c < columnCount; ++c) {
    const auto [text, width] = Column(header, block, c);
    columns +=
        (columns.empty() ? L"" : L",") + Json().Text(L"text", text).Number(L"width", width).Str();
  }

  std::wstring rows;
  const int rowCount = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < rowCount; ++r) {
    std::wstring cells;
    for (int c = 0; c < (columnCount > 0 ? columnCount : 1); ++c)
      cells += (c ? L"," : L"") + Quote(CellText(list, block, r, c));
    rows += (rows.empty() ? L"" : L",") + (L"[" + cells + L"]");
  }

  long long rowHeight = -1;
  if (rowCount > 0) {
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    block.Write(0, &rect, sizeof rect);
    if (::SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(block.At(0))) &&
        block.Read(0, &rect, sizeof rect))
      rowHeight = rect.bottom - rect.top;
  }
  const DWORD extended =
      static_cast<DWORD>(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  Emit(Json()
           .Raw(L"columns", L"[" + columns + L"]")
           .Raw(L"rows", L"[" + rows + L"]")
           .Number(L"rowHeight", rowHeight)
           .Bool(L"gridLines", (extended & LVS_EX_GRIDLINES) != 0)
           .Bool(L"fullRowSelect", (extended & LVS_EX_FULLROWSELECT) != 0)
           .Str());
  return 0;
}

// Puts the mouse pointer on the middle of a list's cell, as the user's hand
// would: the program sees the moves that the pointer makes.
int HoverCell(HWND list, int row, int column) {
  if (ClassOf(list) != WC_LISTVIEWW) return Fail(L"not a list view");
  RemoteBlock block(list, kTextOffset + kTextChars * sizeof(wchar_t));
  if (!block.Valid()) return Fail(L"cannot reach the list's process");
  RECT rect{};
  if (!CellRect(list, block, row, column, rect)) return Fail(L"no such cell");
  POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  if (!::ClientToScreen(list, &point)) return Fail(L"ClientToScreen failed");
  if (!::SetCursorPos(point.x, point.y)) return Fail(L"SetCursorPos failed");
  Emit(Json()
           .Number(L"x", point.x)
           .Number(L"y", point.y)
           .Number(L"cellLeft", rect.left)
           .Number(L"cellTop", rect.top)
           .Number(L"cellRight", rect.right)
           .Number(L"cellBottom", rect.bottom)
           .Str());
  return 0;
}

int MovePointer(int x, int y) {
  if (!::SetCursorPos(x, y)) return Fail(L"SetCursorPos failed");
  Emit(Json().Number(L"x", x).Number(L"y", y).Str());
  return 0;
}

// Every tooltip window of the process: shown or not, where, and its tools.
int Tooltips(DWORD pid) {
  for (HWND hwnd : TopLevelWindows()) {
    if (ProcessOf(hwnd) != pid || ClassOf(hwnd) != TOOLTIPS_CLASSW) continue;
    RemoteBlock block(hwnd, kTextOffset + kTextChars * sizeof(wchar_t));
    if (!block.Valid()) return Fail(L"cannot reach the tooltip's process");
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    Emit(Json()
             .Number(L"hwnd", HandleNumber(hwnd))
             .Number(L"owner", HandleNumber(::GetWindow(hwnd, GW_OWNER)))
             .Bool(L"visible", ::IsWindowVisible(hwnd) != FALSE)
             .Number(L"left", rect.left)
             .Number(L"top", rect.top)
             .Number(L"width", rect.right - rect.left)
             .Number(L"height", rect.bottom - rect.top)
             .Raw(L"tools",
                  block.Narrow() ? ToolsAs<uint32_t>(hwnd, block) : ToolsAs<uintptr_t>(hwnd, block))
             .Str());
  }
  return 0;
}

int Progress(HWND bar) {
  const auto low = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
  const auto high = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
  const auto pos = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
  Emit(Json().Number(L"min", low).Number(L"max", high).Number(L"pos", pos).Str());
  return 0;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

int Focus(HWND window) {
  HWND focus = FocusOf(window);
  Emit(focus ? Describe(focus).Str() : Json().Number(L"hwnd", 0).Str());
  return 0;
}

// A key press as the keyboard makes it, posted to the window with the focus,
// so that the program's message loop sees it (dialog keys included).
int Key(HWND window, UINT key) {
  HWND focus = FocusOf(window);
  if (!focus) return Fail(L"no window has the focus");
  const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  if (!::PostMessageW(focus, WM_KEYDOWN, key, down) || !::PostMessageW(focus, WM_KEYUP, key, up))
    return Fail(L"PostMessage failed");
  Emit(Json().Number(L"to", HandleNumber(focus)).Str());
  return 0;
}

// Round trips of WM_NULL to the window, one every `intervalMs`, for at most
// `durationMs`; with a progress bar given, it stops early once the bar, having
// been below its maximum, reaches it (the end of the download it follows).
// Reports the count, the median, the 99th percentile and the maximum in
// microseconds, and the round trips that hit the 5 s time-out.
int Ping(HWND window, DWORD durationMs, DWORD intervalMs, HWND bar) {
  if (!::IsWindow(window)) return Fail(L"no such window");
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  const auto now = [] {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
  };
  const auto micros = [&](long long ticks) { return ticks * 1000000 / frequency.QuadPart; };
  std::vector<long long> trips;
  long long timeouts = 0;
  bool barBelowMax = false;
  bool barFull = false;
  const long long start = now();
  long long nextBarCheck = start;
  while (micros(now() - start) < static_cast<long long>(durationMs) * 1000) {
    const long long before = now();
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result))
      trips.push_back(micros(now() - before));
    else
      ++timeouts;
    if (bar && now() >= nextBarCheck) {
      nextBarCheck = now() + frequency.QuadPart / 10;
      DWORD_PTR pos = 0;
      DWORD_PTR high = 0;
      ::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &pos);
      ::SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 5000, &high);
      if (static_cast<int>(pos) < static_cast<int>(high)) barBelowMax = true;
      if (barBelowMax && static_cast<int>(high) > 0 &&
          static_cast<int>(pos) >= static_cast<int>(high)) {
        barFull = true;
        break;
      }
    }
    if (intervalMs) ::Sleep(intervalMs);
  }
  const long long elapsed = micros(now() - start);
  std::sort(trips.begin(), trips.end());
  // Nearest rank.
  const auto at = [&](size_t percent) -> long long {
    if (trips.empty()) return -1;
    const size_t rank = (percent * trips.size() + 99) / 100;
    return trips[rank > 0 ? rank - 1 : 0];
  };
  Emit(Json()
           .Number(L"samples", static_cast<long long>(trips.size()))
           .Number(L"timeouts", timeouts)
           .Number(L"p50_us", at(50))
           .Number(L"p99_us", at(99))
           .Number(L"max_us", trips.empty() ? -1 : trips.back())
           .Number(L"elapsed_us", elapsed)
           .Bool(L"bar_full", barFull)
           .Str());
  return 0;
}

int Usage() {
  return Fail(
      L"usage: tool_driver wait-window CAPTION TIMEOUT_MS [CLASS] | controls HWND | window HWND"
      L" | click HWND | settext HWND TEXT | close HWND | msgbox PID TIMEOUT_MS"
      L" | press BOX_HWND ID | grid HWND | progress HWND | focus HWND | key HWND VK"
      L" | ping HWND DURATION_MS INTERVAL_MS [PROGRESS_HWND] | hover-cell LIST_HWND ROW COLUMN"
      L" | pointer X Y | tooltips PID",
      2);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  auto arg = [&](int i) -> const wchar_t* { return i < argc ? argv[i] : L""; };
  auto number = [&](int i) { return static_cast<DWORD>(std::wcstoul(arg(i), nullptr, 10)); };

  if (command == L"wait-window" && argc >= 4) return WaitWindow(arg(2), number(3), arg(4));
  if (command == L"controls" && argc == 3) return Controls(HandleFrom(arg(2)));
  if (command == L"window" && argc == 3) return Window(HandleFrom(arg(2)));
  if (command == L"click" && argc == 3) {
    if (!::PostMessageW(HandleFrom(arg(2)), BM_CLICK, 0, 0)) return Fail(L"PostMessage failed");
    Emit(Json().Bool(L"clicked", true).Str());
    return 0;
  }
  if (command == L"close" && argc == 3) {
    if (!::PostMessageW(HandleFrom(arg(2)), WM_CLOSE, 0, 0)) return Fail(L"PostMessage failed");
    Emit(Json().Bool(L"closed", true).Str());
    return 0;
  }
  if (command == L"settext" && argc == 4) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(HandleFrom(arg(2)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(3)),
                               SMTO_ABORTIFHUNG, 5000, &result))
      return Fail(L"WM_SETTEXT failed");
    Emit(Json().Bool(L"set", result != 0).Str());
    return 0;
  }
  if (command == L"msgbox" && argc == 4) return MessageBoxInfo(number(2), number(3));
  if (command == L"press" && argc == 4)
    return Press(HandleFrom(arg(2)), static_cast<int>(number(3)));
  if (command == L"grid" && argc == 3) return Grid(HandleFrom(arg(2)));
  if (command == L"progress" && argc == 3) return Progress(HandleFrom(arg(2)));
  if (command == L"hover-cell" && argc == 5)
    return HoverCell(HandleFrom(arg(2)), static_cast<int>(number(3)), static_cast<int>(number(4)));
  if (command == L"pointer" && argc == 4)
    return MovePointer(static_cast<int>(std::wcstol(arg(2), nullptr, 10)),
                       static_cast<int>(std::wcstol(arg(3), nullptr, 10)));
  if (command == L"tooltips" && argc == 3) return Tooltips(number(2));
  if (command == L"focus" && argc == 3) return Focus(HandleFrom(arg(2)));
  if (command == L"key" && argc == 4) return Key(HandleFrom(arg(2)), number(3));
  if (command == L"ping" && (argc == 5 || argc == 6))
    return Ping(HandleFrom(arg(2)), number(3), number(4), argc == 6 ? HandleFrom(arg(5)) : nullptr);
  return Usage();
}
