#pragma once

namespace ui::win32 {

// Our own window classes; every other control is a system class.
inline constexpr const wchar_t* kAppClass = L"MoriVaneApplication";
inline constexpr const wchar_t* kFormClass = L"MoriVaneForm";
inline constexpr const wchar_t* kContainerClass = L"MoriVaneContainer";
inline constexpr const wchar_t* kImageClass = L"MoriVaneImage";

// Posted to the application window: serve the queued hand-offs.
inline constexpr unsigned kWakeMessage = 0x8000 + 0x101;  // WM_APP + 0x101
// Posted to the application window: the loop wakes and sees that the
// application ends. Never WM_QUIT, which would also end every modal loop still
// to come on the thread, a question shown while the window waits included.
inline constexpr unsigned kEndLoopMessage = 0x8000 + 0x102;

}  // namespace ui::win32
