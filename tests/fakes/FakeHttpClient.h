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
    std::wstring error;  // non-empty: the request fails with this message
    // Where in the body the connection drops (a GET of a range that starts
    // there or later drops before its first byte); see failTimes.
    size_t failAfter = std::string::npos;
    // Whether the GET and the HEAD state the body's length (Content-Length).
    // Without it, a dropped connection looks like the end of the body.
    bool getLength = true;
    bool headLength = true;
    // Validators sent with a 200; a range is served (206) only when If-Range
    // names one of them, or there is no If-Range.
    std::wstring etag{};
    std::wstring lastModified{};
    std::wstring date{};
    bool ranges = true;        // false: a range is answered with the whole body
    std::wstring partRange{};  // non-empty: a 206's Content-Range instead of the right one
    int failTimes = -1;        // GETs that drop at failAfter; negative: every one
    // The drop is a connection closed by the server, which the client tells
    // by the body's length, rather than a reset.
    bool dropAsClose = false;
    net::FailureKind errorKind = net::FailureKind::Answer;  // of `error`
    // The HEAD's Content-Length in place of the body's size.
    std::optional<int64_t> headAnnounces{};
  };
  struct Request {
    std::wstring method;
    std::wstring url;
    int connectTimeout;
    int readTimeout;
    std::optional<net::RangeAsk> range;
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

  // A proxy in front of the server. Every request reports `route` as the way
  // it went; with a password, the proxy answers 407 (Basic) until it is sent
  // that user name and password, answered by the installer's own decision.
  std::wstring route;
  std::wstring proxySettings;  // what ProxySettingsText reports
  std::wstring proxy = L"proxy.corp.example:8080";
  std::wstring proxyUser;
  std::wstring proxyPassword;
  std::wstring ProxySettingsText() const override { return proxySettings; }

  void Serve(const std::wstring& url, const std::string& body) {
    responses[url] = Response();
    responses[url].body = body;
  }
  size_t CountRequests(const std::wstring& url) const;

  std::optional<int64_t> Head(const std::wstring& url) override;
  net::BodyAnswer Get(const std::wstring& url, net::BodySink& body,
                      const std::optional<net::RangeAsk>& range) override;

 private:
  Response& Answer(const std::wstring& method, const std::wstring& url,
                   const std::optional<net::RangeAsk>& range = {});
  void PassProxy();

  net::ProxyAuthenticator proxyAuth_{[this](const std::wstring& name) {
    return OnProxyCredentials ? OnProxyCredentials(name) : std::nullopt;
  }};
};
