#pragma once

#include <optional>
#include <string>

namespace os::win32 {

// When the path itself is a junction or a symbolic link: the SID of its
// owner as text ("S-1-5-32-544"), empty when it cannot be read. Nothing when
// the path is no link or does not exist.
std::optional<std::wstring> LinkOwner(const std::wstring& path);

}  // namespace os::win32
