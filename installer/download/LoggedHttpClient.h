#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/HttpClient.h"

// The installer's HTTP client with each request written to the installation
// log: method, URL, the range asked for, the way it went (direct or through
// which proxy, and the proxy's authentication), status or error, bytes of the
// body and time taken; once, the proxy settings found.
// Everything else is the wrapped client's, unchanged.
class LoggedHttpClient : public net::HttpClient {
 public:
  explicit LoggedHttpClient(std::unique_ptr<net::HttpClient> inner);

  std::optional<int64_t> Head(const std::wstring& url) override;
  net::BodyAnswer Get(const std::wstring& url, net::BodySink& body,
                      const std::optional<net::RangeAsk>& range) override;

 private:
  std::unique_ptr<net::HttpClient> inner_;
  bool settingsLogged_ = false;
};
