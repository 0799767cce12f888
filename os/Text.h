#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

class System;

// Decodes a text file's bytes: a byte-order mark selects UTF-8, UTF-16 LE or
// UTF-16 BE; without one the bytes are in the system's ANSI code page.
std::wstring DecodeText(const std::vector<uint8_t>& bytes,
                        const std::function<std::wstring(const std::vector<uint8_t>&)>& ansi);

// Lines end at CR LF, CR or LF; a break at the very end starts no further
// line, and an empty text has none.
std::vector<std::wstring> SplitLines(const std::wstring& text);

// The file read whole and split into lines, as the system decodes it. A file
// of more than limit bytes is an error (System::ReadFile).
std::vector<std::wstring> ReadLines(System& system, const std::wstring& path, size_t limit);

// The number in decimal digits, with a minus sign when negative. In place of
// std::to_wstring, which drags the C library's whole printf into the programs.
std::wstring DecimalText(int64_t value);

// The text without the line breaks at its end, which system messages carry
// and a status row or a box would show.
std::wstring WithoutTrailingLineBreaks(std::wstring text);

// Equal without regard to case, as Windows compares names.
bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b);

// UTF-8 of a wide string (UTF-16 on Windows, UTF-32 elsewhere).
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace os
