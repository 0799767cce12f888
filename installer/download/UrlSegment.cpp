/*
 * Turns arbitrary text into one URL path segment by percent-encoding its UTF-8 bytes.
 */
#include "installer/download/UrlSegment.h"

#include "os/Text.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::wstring EncodePathSegment(const std::wstring& text) {
  // Servers resolve a bare "." or ".." segment even when it is written plainly.
  if (text == L".") return L"%2E";
  if (text == L"..") return L"%2E%2E";
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  for (const char byte : os::ToUtf8(text)) {
    // Without the cast a byte above 0x7F could be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c)) {
      out.push_back(static_cast<wchar_t>(c));
    } else {
      out.push_back(L'%');
      // High four bits first: a space, 0x20, becomes "%20", and é, bytes C3 A9, becomes "%C3%A9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}
