#pragma once

#include <string>

#include "os/win32/Windows.h"

namespace ui::win32 {

// Raises a ui::Exception naming the failed call and the system's reason.
[[noreturn]] void ThrowLastError(const std::wstring& call);

}  // namespace ui::win32
