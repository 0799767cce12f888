#pragma once

#include <string>

#include "os/win32/Windows.h"

namespace net::win32 {

// The text for a WinHTTP or system error code, with the code in it:
// winhttp.dll's own message table first, then the system's, then a few texts
// of our own.
std::wstring WinHttpErrorText(DWORD code);

// Throws net::HttpError for GetLastError() of a failed WinHTTP call.
[[noreturn]] void ThrowLastWinHttpError();

}  // namespace net::win32
