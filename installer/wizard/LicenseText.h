#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "os/System.h"

// The most of the licence file that is shown: a licence is a few pages, and
// the file lies on media that anyone may have written.
inline constexpr size_t kLicenseLimit = 1024 * 1024;

// The licence agreement's lines from the file beside the installer (in the
// current directory), read through the held folder without following a link.
// A longer file is cut after the last whole line within kLicenseLimit bytes.
// Nothing when there is no plain file of one name to read: missing, a folder,
// a link, a file with a second name, or a current directory that cannot be
// opened. Throws os::Error when the file is there but cannot be read.
std::optional<std::vector<std::wstring>> ReadLicenseLines(os::System& system);
