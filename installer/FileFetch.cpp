#include "installer/FileFetch.h"

#include <memory>

#include "os/System.h"

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kReadTimeoutMs = 60000;

// The response body goes into the file unchanged, as it arrives.
class FileSink : public net::BodySink {
 public:
  explicit FileSink(os::WritableFile& file) : file_(file) {}
  void Write(const uint8_t* data, size_t size) override { file_.Write(data, size); }

 private:
  os::WritableFile& file_;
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
