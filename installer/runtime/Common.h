#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/Folder.h"

// The user's temporary folder with a trailing backslash; empty when the
// system cannot name it.
std::wstring GetTempFolder();

// The probe result and bitness files in the temp folder hold a word or two;
// one larger than this is no answer, and is not read any further.
inline constexpr size_t kAnswerFileLimit = 4096;

// Two seconds in FILETIME units: file systems keep last-write times coarser
// than the clock (FAT: 2 s).
inline constexpr uint64_t kFileTimeSlack = 2 * 10'000'000ull;

// The lines of a file in the temp folder's "MoriVane" (the current
// directory's without a temp folder), read through handles that never follow
// a link: the user can point these names anywhere. Nothing, for no answer: no
// such folder or file, a link at either, a file with a second name, one
// unreadable or larger than kAnswerFileLimit, or one last written before
// notBefore (FILETIME units) when that is given.
std::optional<std::vector<std::wstring>> ReadAnswerFile(const std::wstring& name,
                                                        std::optional<uint64_t> notBefore);

// The same from "MoriVane" in a held temp folder of our own (the run's, which
// the programs we start are given as TEMP), read as above.
std::optional<std::vector<std::wstring>> ReadAnswerFile(os::Folder& temp, const std::wstring& name,
                                                        std::optional<uint64_t> notBefore);
// Whether that folder holds the name in any form (a link or a file with a
// second name too, which then is no answer).
bool HasAnswerFile(os::Folder& temp, const std::wstring& name);
