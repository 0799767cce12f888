#include "os/win32/Win32System.h"

namespace os {

// Not yet built: every held folder is refused.
std::unique_ptr<Folder> Win32System::OpenFolder(const std::wstring&) {
  throw Error(L"Not implemented", 120);  // ERROR_CALL_NOT_IMPLEMENTED
}

}  // namespace os
