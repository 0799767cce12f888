#include "net/win32/WinHttpError.h"

#include "net/HttpClient.h"

namespace net::win32 {
namespace {

std::wstring FormatFrom(DWORD source, HMODULE module, DWORD code) {
  wchar_t buffer[512];
  DWORD length = ::FormatMessageW(source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, buffer,
                                  512, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ')) {
    --length;
  }
  return std::wstring(buffer, length);
}

}  // namespace

std::wstring WinHttpErrorText(DWORD code) {
  std::wstring text;
  if (const HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll")) {
    text = FormatFrom(FORMAT_MESSAGE_FROM_HMODULE, winhttp, code);
  }
  if (text.empty()) text = FormatFrom(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (text.empty()) return L"WinHTTP error " + std::to_wstring(code);
  return text + L" (" + std::to_wstring(code) + L")";
}

void ThrowLastWinHttpError() {
  throw HttpError(WinHttpErrorText(::GetLastError()));
}

}  // namespace net::win32
