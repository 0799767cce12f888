#include "os/win32/Win32System.h"

namespace os {

// Temporary until signature checking lands: nothing verifies, so nothing
// downloaded is ever started.
bool Win32System::SignatureVerifies(const std::wstring&) {
  return false;
}

}  // namespace os
