#pragma once

#include <string>

#include "net/HttpClient.h"
#include "net/win32/InternetHandle.h"

namespace net {

// The installer's HTTPS client over WinHTTP: one session for the client's
// life (so cookies live as long as the client, in memory only), no proxy, TLS
// 1.2 only with the certificate and host name verified, redirects returned as
// errors rather than followed.
class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(const TlsHandler& tls);

  std::optional<int64_t> Head(const std::wstring& url) override;
  BodyAnswer Get(const std::wstring& url, BodySink& body,
                 const std::optional<RangeAsk>& range) override;

 protected:
  // Each request once its options are set, just before it is sent; for
  // tools that look at what WinHTTP was given.
  virtual void RequestReady(HINTERNET) {}

 private:
  struct Request;
  Request Send(const wchar_t* method, const std::wstring& url, const std::wstring& headers = {});
  void ApplyTimeouts(HINTERNET request);

  win32::InternetHandle session_;
};

}  // namespace net
