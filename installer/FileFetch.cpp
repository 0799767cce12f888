#include "installer/FileFetch.h"

#include <memory>
#include <vector>

#include "installer/SafeReplace.h"
#include "os/System.h"
#include "os/Text.h"

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kReadTimeoutMs = 60000;
// The client hands the body over a TLS record (16 KiB) at a time; one write
// call per record cost more than receiving it.
constexpr size_t kWriteSize = 1024 * 1024;
// What is written goes to the disk as the body arrives, not all at the end,
// so that little is left to wait for when the body ends.
constexpr int64_t kFlushEvery = 16 * 1024 * 1024;

// The response body goes into the file unchanged. The client reads straight
// into one of two buffers while the file writes the other.
class FileSink : public net::BodySink {
 public:
  FileSink(std::unique_ptr<os::WritableFile> file, std::optional<int64_t> limit)
      : buffers_{std::vector<uint8_t>(kWriteSize), std::vector<uint8_t>(kWriteSize)},
        file_(std::move(file)),
        limit_(limit) {}
  std::span<uint8_t> Room() override { return std::span(buffers_[current_]).subspan(used_); }
  void Commit(size_t size) override {
    used_ += size;
    received_ += static_cast<int64_t>(size);
    // Nothing past the announced length reaches the file.
    if (limit_ && received_ > *limit_) throw net::BodyTooLong(*limit_);
    if (used_ < kWriteSize) return;
    WriteOut();
    if (received_ - flushed_ >= kFlushEvery) {
      file_->Flush();
      flushed_ = received_;
    }
  }
  // The rest of the body, then everything on the disk and the file closed.
  void Finish() {
    WriteOut();
    file_->FlushAndClose();
  }
  int64_t Received() const { return received_; }

 private:
  void WriteOut() {
    if (used_ == 0) return;
    file_->Write(buffers_[current_].data(), used_);
    current_ ^= 1;
    used_ = 0;
  }

  // Declared before the file, so that they outlive any write still in hand.
  std::vector<uint8_t> buffers_[2];
  std::unique_ptr<os::WritableFile> file_;
  std::optional<int64_t> limit_;
  size_t current_ = 0;
  size_t used_ = 0;
  int64_t received_ = 0;
  int64_t flushed_ = 0;
};

// Whether the body arrived whole. WinHTTP ends a body without a length (and a
// chunked one, under Wine) at a lost connection as if it were complete, so
// such a GET is held against the length its HEAD announced.
void CheckWhole(std::optional<int64_t> announced, std::optional<int64_t> declared,
                int64_t received) {
  if (declared) return;  // the client has held the body against it
  if (!announced)
    throw net::HttpError(
        L"サーバーがファイルのサイズを返さないため、完全に受信できたか確認できません。");
  if (received != *announced) throw net::BodyCutShort(*announced, received);
}

}  // namespace

std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      os::Folder& folder, const std::wstring& name,
                                      IfFetchFails ifFails) {
  const std::wstring temporary = TemporaryFor(name);
  std::optional<FileSink> sink;
  std::wstring error;
  try {
    const std::optional<int64_t> announced = http.Head(url);
    sink.emplace(CreateTemporary(folder, temporary), announced);
    http.SetConnectTimeout(kConnectTimeoutMs);
    http.SetReadTimeout(kReadTimeoutMs);
    const std::optional<int64_t> declared = http.Get(url, *sink);
    CheckWhole(announced, declared, sink->Received());
    sink->Finish();
    sink.reset();
    MoveIntoPlace(folder, temporary, name, true);
    return std::nullopt;
  } catch (const base::Exception& failure) {
    error = os::WithoutTrailingLineBreaks(failure.Message());
  } catch (...) {
    // Anything else (out of memory, say) is a failed fetch as well; it has
    // no text for the user.
  }
  // Closed before the deletion, so the system can remove what was written.
  sink.reset();
  RemoveTemporary(folder, temporary);
  if (ifFails == IfFetchFails::RemoveDestination) folder.Remove(name);
  return error;
}

std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      const std::wstring& destination, IfFetchFails ifFails) {
  std::unique_ptr<os::Folder> folder;
  try {
    folder = os::Sys().OpenFolder(os::Sys().FullPath(FolderOf(destination)));
  } catch (const base::Exception& failure) {
    return os::WithoutTrailingLineBreaks(failure.Message());
  }
  return FetchInto(http, url, *folder, NameOf(destination), ifFails);
}
