#include "ui/win32/Check.h"

#include "os/win32/UniqueHandle.h"
#include "ui/Error.h"

namespace ui::win32 {

void ThrowLastError(const std::wstring& call) {
  const DWORD code = ::GetLastError();
  throw Exception(call + L": " + os::win32::SystemMessageText(code));
}

}  // namespace ui::win32
