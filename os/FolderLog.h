#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/Folder.h"
#include "os/LogSink.h"

namespace os {

// A log file in a held folder, UTF-8 with a byte-order mark, opened for each
// text and closed again. Before a text would take it past `cap` bytes the file
// becomes name.1 (replacing the older one) and a new one starts.
//
// Every step goes through the folder's handle, so nothing done to paths
// elsewhere can lead the text, or the rotation's move, to another place. A log
// file that is a link of any kind, has a second name or is read-only is left
// as it is: neither written nor moved.
class FolderLog : public LogSink {
 public:
  FolderLog(std::unique_ptr<Folder> folder, std::wstring name, uint64_t cap);
  bool Append(const std::string& text) noexcept override;
  std::wstring Path() const override;

 private:
  std::unique_ptr<Folder> folder_;
  std::wstring name_;
  uint64_t cap_;
};

}  // namespace os
