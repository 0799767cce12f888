#pragma once

#include <cstddef>
#include <string>

// The user's temporary folder with a trailing backslash; empty when the
// system cannot name it.
std::wstring GetTempFolder();

// The probe result and bitness files in the temp folder hold a word or two;
// one larger than this is no answer, and is not read any further.
inline constexpr size_t kAnswerFileLimit = 4096;
