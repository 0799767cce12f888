// The account code as a URL path segment: whatever the user typed, the
// segment holds only unreserved characters and %XX, decodes to the text's
// UTF-8, and can neither add, end nor climb a segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/download/UrlSegment.h"
#include "os/Text.h"

namespace {

bool Unreserved(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'-' || c == L'.' || c == L'_' || c == L'~';
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;  // lower-case digits are not the form written
}

// The first byte chooses how the rest becomes text: UTF-8, 16-bit units as
// Windows holds text (lone surrogates included), or raw code points.
std::wstring TextOf(const uint8_t* data, size_t size) {
  std::wstring text;
  if (size == 0) return text;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 3) {
    case 0:
      return os::FromUtf8(std::string(reinterpret_cast<const char*>(rest), n));
    case 1:
      for (size_t i = 0; i + 1 < n; i += 2)
        text.push_back(static_cast<wchar_t>(rest[i] | (rest[i + 1] << 8)));
      return text;
    default:
      for (size_t i = 0; i + 2 < n; i += 3) {
        const uint32_t cp = rest[i] | (rest[i + 1] << 8) | ((rest[i + 2] & 0x1F) << 16);
        if (sizeof(wchar_t) == 2 && cp > 0xFFFF) continue;
        text.push_back(static_cast<wchar_t>(cp));
      }
      return text;
  }
}

bool IsScalarText(const std::wstring& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0x10FFFF) return false;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // On Windows a high surrogate followed by a low one is one character.
      const bool pair = sizeof(wchar_t) == 2 && c <= 0xDBFF && i + 1 < text.size() &&
                        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (!pair) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = TextOf(data, size);
  const std::wstring segment = EncodePathSegment(text);
  const bool dots = text == L"." || text == L"..";

  std::string decoded;
  for (size_t i = 0; i < segment.size();) {
    if (segment[i] == L'%') {
      if (i + 2 >= segment.size()) std::abort();
      const int high = HexValue(segment[i + 1]);
      const int low = HexValue(segment[i + 2]);
      if (high < 0 || low < 0) std::abort();
      const char byte = static_cast<char>(high * 16 + low);
      // Only what must be escaped is, apart from the dots of "." and "..".
      if (Unreserved(static_cast<unsigned char>(byte)) && !(dots && byte == '.')) std::abort();
      decoded.push_back(byte);
      i += 3;
    } else if (Unreserved(segment[i])) {
      decoded.push_back(static_cast<char>(segment[i]));
      ++i;
    } else {
      std::abort();
    }
  }

  if (decoded != os::ToUtf8(text)) std::abort();
  if (segment.find_first_of(L"/?#\\ ") != std::wstring::npos) std::abort();
  if (segment == L"." || segment == L"..") std::abort();
  if (segment.empty() != text.empty()) std::abort();
  if (IsScalarText(text) && os::FromUtf8(decoded) != text) std::abort();
  return 0;
}
