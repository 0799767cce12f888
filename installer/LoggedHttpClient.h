#pragma once

#include <memory>
#include <string>

#include "net/HttpClient.h"

// The installer's HTTP client with each request written to the installation
// log: method, URL, status or error, bytes of the body and time taken.
// Everything else is the wrapped client's, unchanged.
class LoggedHttpClient : public net::HttpClient {
 public:
  explicit LoggedHttpClient(std::unique_ptr<net::HttpClient> inner);

  void Head(const std::wstring& url) override;
  void Get(const std::wstring& url, net::BodySink& body) override;

 private:
  std::unique_ptr<net::HttpClient> inner_;
};
