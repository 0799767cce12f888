/*
 * Words the errors for bodies of the wrong length and makes clients through one process-wide
 * factory, which has to be set before the first NewHttpClient call.
 */
#include "net/HttpClient.h"

#include "os/Text.h"

namespace net {
namespace {
// Built on first use, so a static initialiser elsewhere can already install a factory.
HttpClientFactory& Factory() {
  static HttpClientFactory factory;
  return factory;
}
}  // namespace

BodyCut BodyCutShort(int64_t expected, int64_t received) {
  return BodyCut(L"サーバーとの接続が途中で切れました（" + os::DecimalText(expected) +
                     L" バイト中 " + os::DecimalText(received) + L" バイトを受信）。",
                 0, FailureKind::Connection);
}

HttpError BodyTooLong(int64_t expected) {
  return HttpError(L"サーバーから予告されたサイズ（" + os::DecimalText(expected) +
                   L" バイト）を超えるデータが届いたため、受信を中止しました。");
}

std::unique_ptr<HttpClient> NewHttpClient(const TlsHandler& tls) {
  if (!Factory()) throw base::Exception(L"no HTTP client installed");
  return Factory()(tls);
}

void SetHttpClientFactory(HttpClientFactory factory) {
  Factory() = std::move(factory);
}

}  // namespace net
