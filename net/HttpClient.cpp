#include "net/HttpClient.h"

#include "os/Text.h"

namespace net {
namespace {
HttpClientFactory& Factory() {
  static HttpClientFactory factory;
  return factory;
}
}  // namespace

HttpError BodyCutShort(int64_t expected, int64_t received) {
  return HttpError(L"サーバーとの接続が途中で切れました（" + os::DecimalText(expected) +
                   L" バイト中 " + os::DecimalText(received) + L" バイトを受信）。");
}

std::unique_ptr<HttpClient> NewHttpClient(const TlsHandler& tls) {
  if (!Factory()) throw base::Exception(L"no HTTP client installed");
  return Factory()(tls);
}

void SetHttpClientFactory(HttpClientFactory factory) {
  Factory() = std::move(factory);
}

}  // namespace net
