#pragma once

#include "os/win32/Windows.h"

namespace os::win32 {

// The attributes to set for a file that has `attributes`, with
// FILE_ATTRIBUTE_READONLY as asked and the other settable ones kept. Never 0,
// which a setter reads as "unchanged": FILE_ATTRIBUTE_NORMAL when none is left.
inline DWORD WithReadOnly(DWORD attributes, bool readOnly) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  const DWORD next = (attributes & kSettable) | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
  return next != 0 ? next : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace os::win32
