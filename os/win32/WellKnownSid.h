#pragma once

#include "os/win32/Windows.h"

namespace os::win32 {

// A well-known SID built in place (CreateWellKnownSid); Get() is null when
// the system could not build it.
class WellKnownSid {
 public:
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof buffer_;
    valid_ = ::CreateWellKnownSid(type, nullptr, buffer_, &size) != FALSE;
  }
  WellKnownSid(const WellKnownSid&) = delete;
  WellKnownSid& operator=(const WellKnownSid&) = delete;
  PSID Get() { return valid_ ? static_cast<PSID>(buffer_) : nullptr; }

 private:
  alignas(DWORD) BYTE buffer_[SECURITY_MAX_SID_SIZE];
  bool valid_ = false;
};

}  // namespace os::win32
