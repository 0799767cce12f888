// Text files from outside (licence, probe result, bitness): decoding and
// line splitting must never crash and must keep the line rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::wstring text = os::DecodeText(bytes, [](const std::vector<uint8_t>& ansi) {
    return os::FromUtf8(std::string(ansi.begin(), ansi.end()));
  });
  const std::vector<std::wstring> lines = os::SplitLines(text);

  size_t characters = 0;
  for (const std::wstring& line : lines) {
    if (line.find_first_of(L"\r\n") != std::wstring::npos) std::abort();
    characters += line.size();
  }
  if (characters > text.size()) std::abort();

  // Joining with LF and splitting again gives the same lines back.
  std::wstring joined;
  for (const std::wstring& line : lines) joined += line + L"\n";
  if (os::SplitLines(joined) != lines) std::abort();

  // UTF-8 round trip of whatever was decoded.
  if (os::FromUtf8(os::ToUtf8(text)) != text) {
    // Lone surrogates cannot survive UTF-8; everything else must.
    for (wchar_t c : text)
      if (c >= 0xD800 && c <= 0xDFFF) return 0;
    std::abort();
  }
  return 0;
}
