/*
 * Turns the calling thread's last Windows error into an HttpError with a readable text and a
 * FailureKind. The code is read once and then goes two separate ways: through a chain of text
 * lookups that ends in the bare number, and through a switch that sorts it. The two lists of codes
 * are independent, so a code added to one does not reach the other: WSAECONNABORTED has a kind but
 * no fallback text.
 */
#include "net/win32/WinHttpError.h"

#include "net/HttpClient.h"
#include "os/Text.h"
// After windows.h.
#include <winhttp.h>

namespace net::win32 {
namespace {

std::wstring FormatFrom(DWORD source, HMODULE module, DWORD code) {
  wchar_t buffer[512];
  // No arguments are passed, so placeholders such as %1 must stay unexpanded. A failed call, also
  // for a text too long for the buffer, returns 0 and gives an empty string, which sends the
  // caller to its next source.
  DWORD length = ::FormatMessageW(source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0, buffer,
                                  512, nullptr);
  // Message tables end their texts with a line break; without this trim the number that
  // WinHttpErrorText appends would land on a new line.
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ')) {
    --length;
  }
  return std::wstring(buffer, length);
}

// Texts for the errors a download meets most, for systems whose WinHTTP has no
// message table (Wine).
const wchar_t* KnownErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return L"サーバーの応答がタイムアウトしました。";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return L"サーバー名を解決できませんでした。";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return L"サーバーに接続できませんでした。";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
      return L"サーバーとの接続が切断されました。";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return L"サーバーの応答が正しくありません。";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return L"サーバーとの安全な接続 (TLS 1.2) を確立できませんでした。";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return L"サーバー証明書を確認できませんでした。";
    default:
      return nullptr;
  }
}

// Whether another attempt could pass: a connection that could not be made or
// broke, a server that stopped answering; never a secure channel refused.
FailureKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    // What a connection lost inside the response's headers looks like.
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAETIMEDOUT:
    case WSAECONNREFUSED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return FailureKind::Connection;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return FailureKind::Tls;
    // Codes not listed count as an answer, not as a lost connection.
    default:
      return FailureKind::Answer;
  }
}

}  // namespace

std::wstring WinHttpErrorText(DWORD code) {
  std::wstring text;
  // This handle adds no reference to the module, so it must not be freed.
  if (const HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll")) {
    text = FormatFrom(FORMAT_MESSAGE_FROM_HMODULE, winhttp, code);
  }
  if (text.empty()) text = FormatFrom(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (text.empty() && KnownErrorText(code) != nullptr) text = KnownErrorText(code);
  if (text.empty()) return L"WinHTTP error " + os::DecimalText(code);
  return text + L" (" + os::DecimalText(code) + L")";
}

void ThrowLastWinHttpError() {
  // Read before anything else, since the lookups below call Windows functions that can overwrite
  // it. The 0 passed on means no HTTP status.
  const DWORD code = ::GetLastError();
  throw HttpError(WinHttpErrorText(code), 0, KindOf(code));
}

}  // namespace net::win32
