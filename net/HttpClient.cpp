#include "net/HttpClient.h"

namespace net {
namespace {
HttpClientFactory& Factory() {
  static HttpClientFactory factory;
  return factory;
}
}  // namespace

std::unique_ptr<HttpClient> NewHttpClient(const TlsHandler& tls) {
  if (!Factory()) throw ui::Exception(L"no HTTP client installed");
  return Factory()(tls);
}

void SetHttpClientFactory(HttpClientFactory factory) {
  Factory() = std::move(factory);
}

}  // namespace net
