#include "installer/FileFetch.h"

#include <memory>
#include <vector>

#include "os/System.h"

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kReadTimeoutMs = 60000;
// The client hands the body over a TLS record (16 KiB) at a time; one write
// call per record cost more than receiving it.
constexpr size_t kWriteSize = 1024 * 1024;

// The response body goes into the file unchanged, as it arrives, gathered
// into large writes.
class FileSink : public net::BodySink {
 public:
  explicit FileSink(os::WritableFile& file) : file_(file) { buffer_.reserve(kWriteSize); }
  void Write(const uint8_t* data, size_t size) override {
    if (buffer_.size() + size > kWriteSize) Flush();
    if (size >= kWriteSize) {
      file_.Write(data, size);
      return;
    }
    buffer_.insert(buffer_.end(), data, data + size);
  }
  void Flush() {
    if (!buffer_.empty()) file_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  os::WritableFile& file_;
  std::vector<uint8_t> buffer_;
};

// System messages end in a line break, which a status row would show.
std::wstring WithoutTrailingLineBreaks(std::wstring text) {
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::wstring> FetchInto(net::HttpClient& http, const std::wstring& url,
                                      const std::wstring& destination) {
  os::System& system = os::Sys();
  std::unique_ptr<os::WritableFile> file;
  // Closed before the deletion, so the system can remove what was written.
  const auto discard = [&] {
    file.reset();
    system.RemoveFile(destination);
  };
  try {
    http.Head(url);
    system.RemoveFile(destination);
    file = system.CreateExclusive(destination);
    http.SetConnectTimeout(kConnectTimeoutMs);
    http.SetReadTimeout(kReadTimeoutMs);
    FileSink sink(*file);
    http.Get(url, sink);
    sink.Flush();
    file->Close();
    file.reset();
    return std::nullopt;
  } catch (const ui::Exception& error) {
    discard();
    return WithoutTrailingLineBreaks(error.Message());
  } catch (...) {
    discard();
    throw;
  }
}
