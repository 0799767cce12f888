#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/Text.h"

namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// A sequence that is not the shortest form of a Unicode scalar value never
// decodes to one: an overlong "true" in the probe's answer must not read as
// "true". Each byte that starts no valid sequence becomes one U+FFFD, and
// decoding goes on at the next byte.
TEST(Utf8Decode, RejectsMalformedSequencesOneReplacementPerByte) {
  const struct {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      // Overlong forms of '/' and of 't'.
      {"\xC0\xAF", L"\uFFFD\uFFFD"},
      {"\xC1\xBF", L"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"\xE0\x9F\xBF", L"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x80\x80\xAF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x8F\xBF\xBF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xC1\xB4rue", L"\uFFFD\uFFFDrue"},
      // Surrogates encoded as UTF-8.
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xBF\xBF", L"\uFFFD\uFFFD\uFFFD"},
      // Above U+10FFFF, and lead bytes that no sequence has.
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF5\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF7\xBF\xBF\xBF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFE\xFF", L"\uFFFD\uFFFD"},
      // A continuation byte without a lead.
      {"a\x80z", L"a\uFFFDz"},
      // Cut off by the end of the text, or by a byte that is no continuation.
      {"\xC3", L"\uFFFD"},
      {"\xE3\x81", L"\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", L"\uFFFD\uFFFD\uFFFD"},
      {"\xE3\x81true", L"\uFFFD\uFFFDtrue"},
      {"\xE3\x41\x81\x82", L"\uFFFDA\uFFFD\uFFFD"},
      // The bounds of each length and around the surrogates decode.
      {"\x7F", L"\x7F"},
      {"\xC2\x80", L"\u0080"},
      {"\xDF\xBF", L"\u07FF"},
      {"\xE0\xA0\x80", L"\u0800"},
      {"\xED\x9F\xBF", L"\uD7FF"},
      {"\xEE\x80\x80", L"\uE000"},
      {"\xEF\xBF\xBF", L"\uFFFF"},
      {"\xF0\x90\x80\x80", L"\U00010000"},
      {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
      {"\xE3\x81\x82\xC0\xAF\xE3\x81\x82", L"あ\uFFFD\uFFFDあ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::FromUtf8(c.bytes), c.text) << Hex(c.bytes);
    // A text file marked as UTF-8 decodes the same way.
    std::vector<uint8_t> file = {0xEF, 0xBB, 0xBF};
    file.insert(file.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(os::DecodeText(file, [](const std::vector<uint8_t>&) { return L"(ANSI)"; }), c.text)
        << "BOM " << Hex(c.bytes);
  }
}

}  // namespace
