#include "installer/download/FileFetch.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "installer/download/DownloadResume.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/StatusTexts.h"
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
// How often a pause between attempts looks for a stop.
constexpr uint32_t kStopPollMs = 50;

const wchar_t* const kNoLength =
    L"サーバーからファイルのサイズが通知されなかったため、ダウンロードを中止しました。";
const wchar_t* const kTooLarge = L"ファイルが大きすぎるため、ダウンロードを中止しました。";

// A download ended because the user asked to stop: never tried again.
class Stopped : public base::Exception {
 public:
  Stopped() : base::Exception(status::kCancelled) {}
};

void ThrowIfStopped(const StopRequested& stopRequested) {
  if (stopRequested && stopRequested()) throw Stopped();
}

// The response body goes into the file unchanged, over as many requests as it
// takes: a part that continues it is appended, a whole body starts the file
// again through its handle. The client reads straight into one of two
// buffers while the file writes the other.
class FileSink : public net::BodySink {
 public:
  FileSink(std::unique_ptr<os::WritableFile> file, std::optional<int64_t> announced, int64_t cap,
           const StopRequested& stopRequested)
      : buffers_{std::vector<uint8_t>(kWriteSize), std::vector<uint8_t>(kWriteSize)},
        file_(std::move(file)),
        announced_(announced),
        limit_(announced),
        cap_(cap),
        stopRequested_(stopRequested) {}

  // What the next request asks for: nothing for the whole body.
  void Asking(const std::optional<net::RangeAsk>& range) { asked_ = range; }

  void Begin(const net::BodyAnswer& answer) override {
    ThrowIfStopped(stopRequested_);
    if (answer.status == 206) {
      if (!asked_ || !length_ || !resume::ContinuesAt(answer, asked_->from, *length_))
        throw net::HttpError(
            L"サーバーが求めたものと異なる範囲のデータを返したため、受信を中止しました。");
      return;
    }
    // The whole body, from its start: perhaps a changed file.
    if (received_ > 0) StartOver();
    length_ = answer.length ? answer.length : announced_;
    // Without a length the body could only be written until the disk is full.
    if (!length_) throw net::HttpError(kNoLength);
    if (*length_ > cap_) throw net::HttpError(kTooLarge);
    // The first body is held against what the HEAD announced; a later one
    // against what it says itself.
    if (asked_ || answered_) limit_ = length_;
    validator_ = resume::ValidatorOf(answer);
    answered_ = true;
  }
  std::span<uint8_t> Room() override { return std::span(buffers_[current_]).subspan(used_); }
  void Commit(size_t size) override {
    used_ += size;
    received_ += static_cast<int64_t>(size);
    // Nothing past the announced length reaches the file.
    if (limit_ && received_ > *limit_) throw net::BodyTooLong(*limit_);
    if (received_ > cap_) throw net::HttpError(kTooLarge);
    ThrowIfStopped(stopRequested_);
    if (used_ < kWriteSize) return;
    WriteOut();
    if (received_ - flushed_ >= kFlushEvery) {
      file_->Flush();
      flushed_ = received_;
    }
  }

  // Whether the body has arrived whole. WinHTTP ends a body without a length
  // (and a chunked one, under Wine) at a lost connection as if it were
  // complete, so such a body is held against the length its HEAD announced.
  void CheckWhole() const {
    if (!length_) throw net::HttpError(kNoLength);
    if (received_ != *length_) throw net::BodyCutShort(*length_, received_);
  }
  // The request that goes on where the body broke off; nothing when the body
  // has to be asked for whole again.
  std::optional<net::RangeAsk> Continuation() const {
    if (!validator_ || !length_ || received_ == 0 || received_ >= *length_) return std::nullopt;
    return net::RangeAsk{received_, *validator_};
  }
  // The failure that ends the fetch, told for the whole body rather than for
  // its last part.
  net::HttpError Final(const net::HttpError& failure) const {
    if (dynamic_cast<const net::BodyCut*>(&failure) && length_ && received_ < *length_)
      return net::BodyCutShort(*length_, received_);
    return failure;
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
  void StartOver() {
    used_ = 0;
    received_ = 0;
    flushed_ = 0;
    file_->Truncate();
  }

  // Declared before the file, so that they outlive any write still in hand.
  std::vector<uint8_t> buffers_[2];
  std::unique_ptr<os::WritableFile> file_;
  std::optional<int64_t> announced_;
  std::optional<int64_t> limit_;
  int64_t cap_;
  StopRequested stopRequested_;
  std::optional<int64_t> length_;
  std::optional<std::wstring> validator_;
  std::optional<net::RangeAsk> asked_;
  bool answered_ = false;
  size_t current_ = 0;
  size_t used_ = 0;
  int64_t received_ = 0;
  int64_t flushed_ = 0;
};

// Waits, looking for a stop every little while; false when one came.
bool PauseUnlessStopped(uint32_t milliseconds, const StopRequested& stopRequested) {
  for (uint32_t waited = 0; waited < milliseconds; waited += kStopPollMs) {
    if (stopRequested && stopRequested()) return false;
    os::Sys().Sleep(std::min(kStopPollMs, milliseconds - waited));
  }
  return !(stopRequested && stopRequested());
}

// The body into the sink, whole. A body that breaks off after its first bytes
// is asked for again from where it broke off, a few times, with pauses that
// give a dropped link time to come back; never once a stop was asked for.
void Download(net::HttpClient& http, const std::wstring& url, FileSink& sink,
              const StopRequested& stopRequested) {
  std::optional<net::RangeAsk> range;
  for (int attempt = 0;; ++attempt) {
    try {
      sink.Asking(range);
      http.Get(url, sink, range);
      sink.CheckWhole();
      return;
    } catch (const net::HttpError& failure) {
      const bool started = attempt > 0 || sink.Received() > 0;
      if (!started || !resume::WorthAnotherAttempt(failure) ||
          attempt == resume::kFurtherAttempts ||
          !PauseUnlessStopped(resume::kPauseMilliseconds[attempt], stopRequested))
        throw sink.Final(failure);
    }
    range = sink.Continuation();
  }
}

}  // namespace

std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      os::Folder& folder, const std::wstring& name,
                                      IfFetchFails ifFails, const StopRequested& stopRequested,
                                      int64_t cap) {
  const std::wstring temporary = TemporaryFor(name);
  std::optional<FileSink> sink;
  std::wstring error;
  try {
    const std::optional<int64_t> announced = http.Head(url);
    if (announced && *announced > cap) throw net::HttpError(kTooLarge);
    ThrowIfStopped(stopRequested);
    sink.emplace(CreateTemporary(folder, temporary), announced, cap, stopRequested);
    http.SetConnectTimeout(kConnectTimeoutMs);
    http.SetReadTimeout(kReadTimeoutMs);
    Download(http, url, *sink, stopRequested);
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
                                      const std::wstring& destination, IfFetchFails ifFails,
                                      const StopRequested& stopRequested, int64_t cap) {
  std::unique_ptr<os::Folder> folder;
  try {
    folder = os::Sys().OpenFolder(os::Sys().FullPath(FolderOf(destination)));
  } catch (const base::Exception& failure) {
    return os::WithoutTrailingLineBreaks(failure.Message());
  }
  return FetchInto(http, url, *folder, NameOf(destination), ifFails, stopRequested, cap);
}
