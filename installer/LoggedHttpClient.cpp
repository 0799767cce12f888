#include "installer/LoggedHttpClient.h"

#include <chrono>
#include <optional>

#include "installer/InstallLog.h"

namespace {

class CountingSink : public net::BodySink {
 public:
  explicit CountingSink(net::BodySink& inner) : inner_(inner) {}
  void Write(const uint8_t* data, size_t size) override {
    inner_.Write(data, size);
    bytes += size;
  }
  uint64_t bytes = 0;

 private:
  net::BodySink& inner_;
};

template <typename Call>
void Logged(net::HttpClient& client, int& lastStatus, const wchar_t* method,
            const std::wstring& url, const uint64_t* bytes, Call call) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
  };
  const auto counted = [&]() -> std::optional<uint64_t> {
    return bytes ? std::optional<uint64_t>(*bytes) : std::nullopt;
  };
  try {
    call();
  } catch (const net::HttpError& error) {
    lastStatus = client.LastStatus();
    install_log::Request(method, url, error.Status(), error.Message(), counted(), elapsed());
    throw;
  } catch (const ui::Exception& error) {
    lastStatus = client.LastStatus();
    install_log::Request(method, url, 0, error.Message(), counted(), elapsed());
    throw;
  }
  lastStatus = client.LastStatus();
  install_log::Request(method, url, lastStatus, L"", counted(), elapsed());
}

}  // namespace

LoggedHttpClient::LoggedHttpClient(std::unique_ptr<net::HttpClient> inner)
    : inner_(std::move(inner)) {
  inner_->OnWorkBegin = [this](net::WorkMode mode, int64_t expected) {
    if (OnWorkBegin) OnWorkBegin(mode, expected);
  };
  inner_->OnWork = [this](net::WorkMode mode, int64_t received) {
    if (OnWork) OnWork(mode, received);
  };
}

void LoggedHttpClient::Head(const std::wstring& url) {
  inner_->SetConnectTimeout(connectTimeout_);
  inner_->SetReadTimeout(readTimeout_);
  Logged(*inner_, lastStatus_, L"HEAD", url, nullptr, [&] { inner_->Head(url); });
}

void LoggedHttpClient::Get(const std::wstring& url, net::BodySink& body) {
  inner_->SetConnectTimeout(connectTimeout_);
  inner_->SetReadTimeout(readTimeout_);
  CountingSink counting(body);
  Logged(*inner_, lastStatus_, L"GET", url, &counting.bytes, [&] { inner_->Get(url, counting); });
}
