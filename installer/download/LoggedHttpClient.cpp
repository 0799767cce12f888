/*
 * Puts a logging layer between the installer and a wrapped HTTP client. Head and Get hand this
 * object's time-outs to the inner client, then run the request through Logged, which times it,
 * writes the log lines and lets any failure go on to the caller. Get also slips a CountingSink in
 * front of the caller's sink, so the log can tell how much of the body came. Progress and proxy
 * credential callbacks travel the other way, from the inner client out to this object's handlers.
 */
#include "installer/download/LoggedHttpClient.h"

#include <chrono>
#include <optional>
#include <span>

#include "installer/log/InstallLog.h"
#include "os/Text.h"

namespace {

class CountingSink : public net::BodySink {
 public:
  explicit CountingSink(net::BodySink& inner) : inner_(inner) {}
  void Begin(const net::BodyAnswer& answer) override { inner_.Begin(answer); }
  std::span<uint8_t> Room() override { return inner_.Room(); }
  void Commit(size_t size) override {
    // The inner sink goes first: if it throws, these bytes are not counted as delivered.
    inner_.Commit(size);
    bytes += size;
  }
  uint64_t bytes = 0;

 private:
  net::BodySink& inner_;
};

// Both references are members of the wrapper, so the last status and the "settings already logged"
// mark outlive the single request. A null `bytes` means a request with no body to count, which the
// log keeps apart from a body of 0 bytes.
template <typename Call>
void Logged(net::HttpClient& client, int& lastStatus, bool& settingsLogged, const wchar_t* method,
            const std::wstring& url, const std::wstring& asked, const uint64_t* bytes, Call call) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
  };
  const auto counted = [&]() -> std::optional<uint64_t> {
    return bytes ? std::optional<uint64_t>(*bytes) : std::nullopt;
  };
  // The settings found, once; then the request, and the way it went
  // (direct or through which proxy, any 407) on a line of its own.
  const auto log = [&](int status, const std::wstring& error) {
    // Copied on success and failure alike, before anything is written.
    lastStatus = client.LastStatus();
    if (!settingsLogged && !client.ProxySettingsText().empty()) {
      settingsLogged = true;
      install_log::Step(client.ProxySettingsText());
    }
    install_log::Request(method, url, asked, status, error, counted(), elapsed());
    if (!client.LastRoute().empty()) {
      install_log::Step(L"route " + std::wstring(method) + L" " + install_log::UrlForLog(url) +
                        L": " + client.LastRoute());
    }
  };
  try {
    // `bytes` is read only after this call ends, so a transfer that breaks off is logged with the
    // part that arrived.
    call();
  } catch (const net::HttpError& error) {
    log(error.Status(), error.Message());
    throw;
  } catch (const base::Exception& error) {
    // Failures that are no HttpError carry no status of their own, so 0 is logged.
    log(0, error.Message());
    throw;
  }
  log(client.LastStatus(), L"");
}

}  // namespace

LoggedHttpClient::LoggedHttpClient(std::unique_ptr<net::HttpClient> inner)
    : inner_(std::move(inner)) {
  // The handlers are looked up at each call, not copied here, so they may be set or changed after
  // construction.
  inner_->OnWorkBegin = [this](net::WorkMode mode, int64_t expected) {
    if (OnWorkBegin) OnWorkBegin(mode, expected);
  };
  inner_->OnWork = [this](net::WorkMode mode, int64_t received) {
    if (OnWork) OnWork(mode, received);
  };
  inner_->OnProxyCredentials =
      [this](const std::wstring& proxy) -> std::optional<net::ProxyCredentials> {
    if (!OnProxyCredentials) return std::nullopt;
    std::optional<net::ProxyCredentials> typed = OnProxyCredentials(proxy);
    // Who asked and whether it was answered; the answer itself never.
    install_log::Step(L"proxy credentials for " + proxy + L": " +
                      (typed ? L"given by the user" : L"cancelled"));
    return typed;
  };
}

std::optional<int64_t> LoggedHttpClient::Head(const std::wstring& url) {
  inner_->SetConnectTimeout(connectTimeout_);
  inner_->SetReadTimeout(readTimeout_);
  std::optional<int64_t> length;
  Logged(*inner_, lastStatus_, settingsLogged_, L"HEAD", url, L"", nullptr,
         [&] { length = inner_->Head(url); });
  return length;
}

net::BodyAnswer LoggedHttpClient::Get(const std::wstring& url, net::BodySink& body,
                                      const std::optional<net::RangeAsk>& range) {
  inner_->SetConnectTimeout(connectTimeout_);
  inner_->SetReadTimeout(readTimeout_);
  CountingSink counting(body);
  std::wstring asked;
  if (range) {
    // For the log line only; the inner client gets `range` itself. A start of 500 gives "Range:
    // bytes=500-", open to the end of the file.
    asked = L"Range: bytes=" + os::DecimalText(range->from) + L"-";
    if (!range->ifRange.empty()) asked += L", If-Range: " + range->ifRange;
  }
  net::BodyAnswer answer;
  Logged(*inner_, lastStatus_, settingsLogged_, L"GET", url, asked, &counting.bytes,
         [&] { answer = inner_->Get(url, counting, range); });
  return answer;
}
