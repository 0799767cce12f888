#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "os/System.h"
#include "os/win32/UniqueHandle.h"

namespace os::win32 {

// A file written from a thread of its own: the disk's work (the writes and
// the flushes) goes on while the caller receives the next bytes. One job is
// in hand at a time; every call waits for the one before, so the bytes of a
// Write stay the caller's to keep unchanged until its next call.
class WriteBehindFile : public WritableFile {
 public:
  explicit WriteBehindFile(UniqueHandle handle);
  // Waits for the job in hand, then closes the file without checking.
  ~WriteBehindFile() override;

  void Write(const uint8_t* data, size_t size) override;
  void Flush() override;
  void Truncate() override;
  void FlushAndClose() override;

 private:
  struct Job {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool flush = false;
  };
  void Run();
  // Waits for the job in hand and throws the first failure of any job.
  void WaitIdle();
  void Post(const Job& job);

  UniqueHandle handle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> job_;
  DWORD error_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace os::win32
