#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/HttpClient.h"

// A scripted server behind the client interface. Unknown URLs answer 404.
class FakeHttpClient : public net::HttpClient {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::wstring error;                    // non-empty: the request fails with this message
    size_t failAfter = std::string::npos;  // bytes sent before the connection drops
    // Whether the GET and the HEAD state the body's length (Content-Length).
    // Without it, a dropped connection looks like the end of the body.
    bool getLength = true;
    bool headLength = true;
  };
  struct Request {
    std::wstring method;
    std::wstring url;
    int connectTimeout;
    int readTimeout;
  };

  std::map<std::wstring, Response> responses;
  std::vector<Request> requests;
  std::wstring refuseAll;  // non-empty: every request fails with this message
  // Runs on the requesting thread as each request arrives, before it is answered.
  std::function<void(const Request&)> onRequest;
  // Runs on the requesting thread before each block of a body is handed to the
  // sink; throwing from it drops the connection at that point.
  std::function<void(const Request&, size_t offset)> onBlock;
  size_t blockSize = 4096;  // bytes the server sends at a time

  void Serve(const std::wstring& url, const std::string& body) {
    responses[url] = Response{200, body, L"", std::string::npos};
  }
  size_t CountRequests(const std::wstring& url) const;

  std::optional<int64_t> Head(const std::wstring& url) override;
  std::optional<int64_t> Get(const std::wstring& url, net::BodySink& body) override;

 private:
  const Response& Answer(const std::wstring& method, const std::wstring& url);
};
