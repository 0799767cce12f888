#include "ui/win32/Win32Platform.h"

#include <objbase.h>
#include <wincred.h>

#include <algorithm>
#include <map>

#include "ui/Application.h"
#include "ui/Error.h"
#include "ui/Form.h"
#include "ui/win32/Check.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/Peers.h"
#include "ui/win32/WindowClasses.h"

namespace ui {
namespace {

using win32::WindowPeer;

// Control IDs: the place of each control in the form's tree, so that they
// stay the same from run to run.
void NumberControls(TControl& control, std::map<TControl*, int>& ids, int& next) {
  for (TControl* child : control.Children()) {
    ids[child] = next++;
    NumberControls(*child, ids, next);
  }
}

// Children in tab order: the dialog keys follow the z-order, so the windows
// are made in that order. Controls without a tab order come last.
std::vector<TControl*> InTabOrder(const TControl& parent) {
  std::vector<TControl*> children = parent.Children();
  std::stable_sort(children.begin(), children.end(), [](TControl* a, TControl* b) {
    const int ka = a->TabOrder() < 0 ? INT32_MAX : a->TabOrder();
    const int kb = b->TabOrder() < 0 ? INT32_MAX : b->TabOrder();
    return ka < kb;
  });
  return children;
}

void RealiseChildren(Win32Platform& platform, TControl& parent, HWND parentWindow,
                     const std::map<TControl*, int>& ids) {
  bool previousRadio = false;
  for (TControl* child : InTabOrder(parent)) {
    const bool radio = dynamic_cast<TRadioButton*>(child) != nullptr;
    auto peer = win32::MakePeer(platform, *child);
    WindowPeer* raw = peer.get();
    raw->SetGroupStart(!(radio && previousRadio));
    previousRadio = radio;
    child->SetPeer(std::move(peer));
    raw->CreateWindowFor(parentWindow, ids.at(child));
    ::SetWindowPos(raw->Hwnd(), HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    RealiseChildren(platform, *child, raw->Hwnd(), ids);
  }
}

void RegisterOne(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HBRUSH background,
                 HICON icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    win32::ThrowLastError(std::wstring(L"RegisterClassExW ") + name);
}

}  // namespace

Win32Platform::Win32Platform() : instance_(::GetModuleHandleW(nullptr)) {}

Win32Platform::~Win32Platform() {
  if (appWindow_) ::DestroyWindow(appWindow_);
  for (const wchar_t* name :
       {win32::kAppClass, win32::kFormClass, win32::kContainerClass, win32::kImageClass})
    ::UnregisterClassW(name, instance_);
  if (comStarted_) ::CoUninitialize();
}

void Win32Platform::RegisterClasses() {
  HICON icon = static_cast<HICON>(
      ::LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  const auto face = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  RegisterOne(instance_, win32::kAppClass, &Win32Platform::AppWindowProc, nullptr, icon);
  RegisterOne(instance_, win32::kFormClass, &WindowPeer::OwnProc, face, icon);
  RegisterOne(instance_, win32::kContainerClass, &WindowPeer::OwnProc, face, nullptr);
  RegisterOne(instance_, win32::kImageClass, &WindowPeer::OwnProc, nullptr, nullptr);
}

void Win32Platform::Initialize(TApplication& app) {
  app_ = &app;
  // The shell (ShellExecuteExW, shell links) expects COM on the thread that
  // calls it: started here for the UI thread, as the framework's application
  // object does. Without it the shell still mostly works, so no failure.
  if (!comStarted_) comStarted_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  if (!::InitCommonControlsEx(&controls)) throw Exception(L"InitCommonControlsEx failed");
  RegisterClasses();
  if (!wakeEvent_.Valid()) {
    wakeEvent_.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!wakeEvent_.Valid()) win32::ThrowLastError(L"CreateEventW");
  }
  if (!appWindow_) {
    appWindow_ = ::CreateWindowExW(0, win32::kAppClass, app.Title.c_str(),
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                   nullptr, nullptr, instance_, this);
    if (!appWindow_) win32::ThrowLastError(L"CreateWindowExW application window");
  }
}

LRESULT CALLBACK Win32Platform::AppWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Platform*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case win32::kWakeMessage:
        self->wakePosted_.store(false);
        self->ServeHandOffs();
        return 0;
      case win32::kEndLoopMessage:
        return 0;
      case WM_QUERYENDSESSION:
        // Sent to every top-level window, this hidden one too: a program with
        // no visible window hears of the shutdown here.
        if (self->app_ && self->app_->OnQueryEndSession) self->app_->OnQueryEndSession();
        return TRUE;
      case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->appWindow_ = nullptr;
        break;
      default:
        break;
    }
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Platform::ServeHandOffs() {
  if (!app_) return;
  try {
    app_->HandOffs().Serve();
  } catch (...) {
    win32::ShowEscaped();
  }
}

void Win32Platform::Realise(TForm& form) {
  std::map<TControl*, int> ids;
  int next = 100;  // clear of IDOK, IDCANCEL and the other dialog IDs
  NumberControls(form, ids, next);
  auto peer = std::make_unique<win32::FormPeer>(*this, form);
  win32::FormPeer* raw = peer.get();
  form.SetPeer(std::move(peer));
  const bool main = app_ && app_->MainForm() == &form;
  raw->CreateWindowFor(main ? nullptr : MainWindow(), 0);
  if (main && !app_->MainFormOnTaskBar && appWindow_) {
    // Owned by the application window: the taskbar button is not the form's.
    ::SetWindowLongPtrW(raw->Hwnd(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(appWindow_));
  }
  RealiseChildren(*this, form, raw->Hwnd(), ids);
}

HWND Win32Platform::MainWindow() const {
  if (!app_ || !app_->MainForm()) return nullptr;
  auto* peer = dynamic_cast<WindowPeer*>(app_->MainForm()->GetPeer());
  return peer ? peer->Hwnd() : nullptr;
}

bool Win32Platform::PreTranslate(MSG& message) {
  HWND main = MainWindow();
  if (!main || !message.hwnd) return false;
  if (message.hwnd != main && !::IsChild(main, message.hwnd)) return false;
  // The dialog keys: Tab, the arrows among radio buttons, Enter and Space.
  return ::IsDialogMessageW(main, &message) != FALSE;
}

void Win32Platform::Run(TApplication& app) {
  app_ = &app;
  TForm* form = app.MainForm();
  if (!form) return;
  form->SetVisible(true);
  MSG message{};
  while (!app.Terminated()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) win32::ThrowLastError(L"GetMessageW");
    if (PreTranslate(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void Win32Platform::Terminate() {
  if (appWindow_) ::PostMessageW(appWindow_, win32::kEndLoopMessage, 0, 0);
}

int Win32Platform::MessageBox(TApplication&, const std::wstring& text, const std::wstring& caption,
                              unsigned flags) {
  return ::MessageBoxW(MainWindow(), text.c_str(), caption.c_str(), flags);
}

bool Win32Platform::AskCredentials(TApplication&, const std::wstring& caption,
                                   const std::wstring& text, std::wstring& user,
                                   std::wstring& password) {
  CREDUI_INFOW info{};
  info.cbSize = sizeof(info);
  info.hwndParent = MainWindow();
  info.pszMessageText = text.c_str();
  info.pszCaptionText = caption.c_str();
  std::wstring typedUser(CREDUI_MAX_USERNAME_LENGTH + 1, L'\0');
  std::wstring typedPassword(CREDUI_MAX_PASSWORD_LENGTH + 1, L'\0');
  // The buffers held a password: wiped however this ends.
  struct Wiper {
    std::wstring& text;
    ~Wiper() { ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
  } wipeUser{typedUser}, wipePassword{typedPassword};
  BOOL save = FALSE;
  // Generic credentials, never kept by the system, and no "save" check box.
  const DWORD result = ::CredUIPromptForCredentialsW(
      &info, caption.c_str(), nullptr, 0, typedUser.data(), static_cast<ULONG>(typedUser.size()),
      typedPassword.data(), static_cast<ULONG>(typedPassword.size()), &save,
      CREDUI_FLAGS_GENERIC_CREDENTIALS | CREDUI_FLAGS_DO_NOT_PERSIST | CREDUI_FLAGS_ALWAYS_SHOW_UI |
          CREDUI_FLAGS_EXCLUDE_CERTIFICATES);
  if (result != NO_ERROR) return false;
  user.assign(typedUser.c_str());
  password.assign(typedPassword.c_str());
  return true;
}

void Win32Platform::Wake() {
  if (wakeEvent_.Valid()) ::SetEvent(wakeEvent_.Get());
  if (appWindow_ && !wakePosted_.exchange(true) &&
      !::PostMessageW(appWindow_, win32::kWakeMessage, 0, 0))
    wakePosted_.store(false);
}

void Win32Platform::WaitServing(const std::function<bool()>& done) {
  for (;;) {
    ServeHandOffs();
    if (done()) return;
    HANDLE event = wakeEvent_.Get();
    const DWORD woke =
        event ? ::MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
              : WAIT_FAILED;
    if (woke == WAIT_OBJECT_0 + 1) {
      // The window stays on screen meanwhile: it repaints, moves and shows the
      // rows as they change. The ending main form takes no input (it is
      // disabled), so nothing here starts anything new.
      MSG message{};
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;  // the application ends already
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    } else if (woke == WAIT_FAILED) {
      // Never expected; keep serving rather than hang or throw from a destructor.
      ::Sleep(1);
    }
  }
}

void Win32Platform::KeepFocusUsable() {
  HWND main = MainWindow();
  // A disabled window has no focus to keep.
  if (!main || ::GetActiveWindow() != main || !::IsWindowEnabled(main)) return;
  HWND focus = ::GetFocus();
  const bool usable = focus && focus != main && ::IsChild(main, focus) &&
                      ::IsWindowVisible(focus) && ::IsWindowEnabled(focus);
  if (usable) return;
  if (HWND next = ::GetNextDlgTabItem(main, nullptr, FALSE)) ::SetFocus(next);
}

bool Win32Platform::BecomesActiveForm(TForm& form) {
  if (activeForm_ == &form) return false;
  activeForm_ = &form;
  return true;
}

void Win32Platform::FormGone(TForm& form) {
  if (activeForm_ == &form) activeForm_ = nullptr;
}

}  // namespace ui
