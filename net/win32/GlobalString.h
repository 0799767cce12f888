#pragma once

#include <string>

#include "os/win32/Windows.h"

namespace net::win32 {

// A string that WinHTTP allocated for us: freed with GlobalFree, once.
class GlobalString {
 public:
  GlobalString() = default;
  GlobalString(const GlobalString&) = delete;
  GlobalString& operator=(const GlobalString&) = delete;
  ~GlobalString() {
    if (text_) ::GlobalFree(text_);
  }
  // Where WinHTTP writes the pointer; only while none is held.
  LPWSTR* Out() { return &text_; }
  std::wstring Text() const { return text_ ? std::wstring(text_) : std::wstring(); }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace net::win32
