#pragma once

#include <cstdint>
#include <string>

#include "os/LogSink.h"

namespace os {

// The installation log as a file, folder\name, UTF-8 with a byte-order mark,
// opened for each text and closed again. Before a text would take it past
// `cap` bytes the file becomes name.1 (replacing the older one) and a new one
// starts. The folder is made when missing.
//
// The installer runs elevated and the folder may be writable by the user, so
// a folder or file that is a link of any kind, or a file with a second name,
// is never written: nothing planted there can send the text elsewhere. Nor is
// a read-only file.
class Win32LogFile : public LogSink {
 public:
  Win32LogFile(std::wstring folder, const std::wstring& name, uint64_t cap);
  bool Append(const std::string& text) noexcept override;

 private:
  std::wstring folder_;
  std::wstring path_;
  uint64_t cap_;
};

}  // namespace os
