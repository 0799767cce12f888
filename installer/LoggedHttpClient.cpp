#include "installer/LoggedHttpClient.h"

#include <chrono>
#include <optional>
#include <span>

#include "installer/InstallLog.h"
#include "os/Text.h"

namespace {

class CountingSink : public net::BodySink {
 public:
  explicit CountingSink(net::BodySink& inner) : inner_(inner) {}
  void Begin(const net::BodyAnswer& answer) override { inner_.Begin(answer); }
  std::span<uint8_t> Room() override { return inner_.Room(); }
  void Commit(size_t size) override {
    inner_.Commit(size);
    bytes += size;
  }
  uint64_t bytes = 0;

 private:
  net::BodySink& inner_;
};

template <typename Call>
void Logged(net::HttpClient& client, int& lastStatus, const wchar_t* method,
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
  try {
    call();
  } catch (const net::HttpError& error) {
    lastStatus = client.LastStatus();
    install_log::Request(method, url, asked, error.Status(), error.Message(), counted(), elapsed());
    throw;
  } catch (const base::Exception& error) {
    lastStatus = client.LastStatus();
    install_log::Request(method, url, asked, 0, error.Message(), counted(), elapsed());
    throw;
  }
  lastStatus = client.LastStatus();
  install_log::Request(method, url, asked, lastStatus, L"", counted(), elapsed());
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

std::optional<int64_t> LoggedHttpClient::Head(const std::wstring& url) {
  inner_->SetConnectTimeout(connectTimeout_);
  inner_->SetReadTimeout(readTimeout_);
  std::optional<int64_t> length;
  Logged(*inner_, lastStatus_, L"HEAD", url, L"", nullptr, [&] { length = inner_->Head(url); });
  return length;
}

net::BodyAnswer LoggedHttpClient::Get(const std::wstring& url, net::BodySink& body,
                                      const std::optional<net::RangeAsk>& range) {
  inner_->SetConnectTimeout(connectTimeout_);
  inner_->SetReadTimeout(readTimeout_);
  CountingSink counting(body);
  std::wstring asked;
  if (range) {
    asked = L"Range: bytes=" + os::DecimalText(range->from) + L"-";
    if (!range->ifRange.empty()) asked += L", If-Range: " + range->ifRange;
  }
  net::BodyAnswer answer;
  Logged(*inner_, lastStatus_, L"GET", url, asked, &counting.bytes,
         [&] { answer = inner_->Get(url, counting, range); });
  return answer;
}
