#include "os/win32/WriteBehindFile.h"

namespace os::win32 {
namespace {

[[noreturn]] void Throw(DWORD code) {
  throw Error(SystemMessageText(code), code);
}

// 0, or the error of the first call that failed.
DWORD WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) return ::GetLastError();
    data += written;
    size -= written;
  }
  return 0;
}

}  // namespace

WriteBehindFile::WriteBehindFile(UniqueHandle handle)
    : handle_(std::move(handle)), thread_([this] { Run(); }) {}

WriteBehindFile::~WriteBehindFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehindFile::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return job_.has_value() || stopping_; });
      if (!job_) return;
      job = *job_;
    }
    DWORD error = WriteAll(handle_.Get(), job.data, job.size);
    if (error == 0 && job.flush && !::FlushFileBuffers(handle_.Get())) error = ::GetLastError();
    {
      std::lock_guard lock(mutex_);
      job_.reset();
      if (error_ == 0) error_ = error;
    }
    changed_.notify_all();
  }
}

void WriteBehindFile::WaitIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !job_.has_value(); });
  if (error_ != 0) Throw(error_);
}

void WriteBehindFile::Post(const Job& job) {
  WaitIdle();
  {
    std::lock_guard lock(mutex_);
    job_ = job;
  }
  changed_.notify_all();
}

void WriteBehindFile::Write(const uint8_t* data, size_t size) {
  Post({data, size, false});
}

void WriteBehindFile::Flush() {
  Post({nullptr, 0, true});
}

void WriteBehindFile::Truncate() {
  WaitIdle();
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle_.Get(), start, nullptr, FILE_BEGIN)) Throw(::GetLastError());
  if (!::SetEndOfFile(handle_.Get())) Throw(::GetLastError());
}

void WriteBehindFile::FlushAndClose() {
  try {
    WaitIdle();
  } catch (...) {
    handle_.Reset();
    throw;
  }
  const DWORD flushError = ::FlushFileBuffers(handle_.Get()) ? 0 : ::GetLastError();
  const DWORD closeError = ::CloseHandle(handle_.Release()) ? 0 : ::GetLastError();
  if (flushError != 0) Throw(flushError);
  if (closeError != 0) Throw(closeError);
}

}  // namespace os::win32
