#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/HttpClient.h"

// The installer's HTTP client with each request written to the installation
// log: method, URL, the range asked for, status or error, bytes of the body
// and time taken.
// Everything else is the wrapped client's, unchanged.
class LoggedHttpClient : public net::HttpClient {
 public:
  explicit LoggedHttpClient(std::unique_ptr<net::HttpClient> inner);

  std::optional<int64_t> Head(const std::wstring& url) override;
  net::BodyAnswer Get(const std::wstring& url, net::BodySink& body,
                      const std::optional<net::RangeAsk>& range) override;

 private:
  std::unique_ptr<net::HttpClient> inner_;
};
