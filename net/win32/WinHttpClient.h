#pragma once

#include <map>
#include <memory>
#include <string>

#include "net/HttpClient.h"
#include "net/ProxyAuth.h"
#include "net/ProxyRoute.h"
#include "net/win32/InternetHandle.h"

namespace net {

// The installer's HTTPS client over WinHTTP: a session per way (direct, or
// each proxy) for the client's life, so cookies live as long as the client, in
// memory only; the proxy of the PC's own settings chosen per URL (direct where
// they name none); TLS 1.2 only end to end with the certificate and host name
// verified; redirects returned as errors rather than followed.
class WinHttpClient : public HttpClient {
 public:
  explicit WinHttpClient(const TlsHandler& tls);
  // With the PC's proxy settings read from elsewhere (tools).
  WinHttpClient(const TlsHandler& tls, std::unique_ptr<ProxySettingsSource> proxySettings);

  std::optional<int64_t> Head(const std::wstring& url) override;
  std::wstring ProxySettingsText() const override { return resolver_.SettingsText(); }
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
  win32::InternetHandle OpenSession(const std::wstring& proxy) const;
  HINTERNET SessionFor(const ProxyRoute& route);

  bool tls12Only_;
  win32::InternetHandle session_;
  // The sessions through each proxy met, for the client's life.
  std::map<std::wstring, win32::InternetHandle> proxySessions_;
  std::unique_ptr<ProxySettingsSource> proxySettings_;
  ProxyResolver resolver_;
  ProxyAuthenticator auth_;
};

}  // namespace net
