#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/Exception.h"
#include "net/ProxyAuth.h"

namespace net {

// What kind of failure a request met, as far as asking again could help.
enum class FailureKind {
  // The server's answer (a status, a body of the wrong length, an unusable
  // response), a bad URL: the same again.
  Answer,
  // The connection could not be made or was lost, or the server stopped
  // answering in time: another attempt may pass.
  Connection,
  // The secure channel or the server's certificate: no attempt will pass.
  Tls,
};

// A failed request: the message is the status line for a status error.
class HttpError : public base::Exception {
 public:
  HttpError(std::wstring message, int status = 0, FailureKind kind = FailureKind::Answer)
      : base::Exception(std::move(message)), status_(status), kind_(kind) {}
  int Status() const { return status_; }  // 0 when no status was received
  FailureKind Kind() const { return kind_; }

 private:
  int status_;
  FailureKind kind_;
};

enum class WorkMode { Read, Write };

// A GET of the body from an offset on, on a condition: the server sends the
// rest (206) only while the body is still the one the validator names, and
// the whole body (200) otherwise.
struct RangeAsk {
  int64_t from = 0;
  std::wstring ifRange;  // an entity tag or an HTTP date, as the server gave it
};

// What a GET's response says of its body.
struct BodyAnswer {
  int status = 0;
  std::optional<int64_t> length;  // Content-Length; nothing for none or a chunked body
  std::wstring etag;
  std::wstring lastModified;
  std::wstring date;
  std::wstring contentRange;
};

// Where a response body goes as it arrives: the client reads straight into
// the room that the sink offers, so no byte is copied on the way.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The response's status and headers, before the first byte of its body;
  // throwing ends the request.
  virtual void Begin(const BodyAnswer&) {}
  // Room for the body's next bytes; never empty.
  virtual std::span<uint8_t> Room() = 0;
  // The first `size` bytes of the room last offered now hold the body's next bytes.
  virtual void Commit(size_t size) = 0;
};

// A body that ended before the length it was announced with: the connection
// broke.
class BodyCut : public HttpError {
 public:
  using HttpError::HttpError;
};
BodyCut BodyCutShort(int64_t expected, int64_t received);
// The error of a body that went on past the length it was announced with.
HttpError BodyTooLong(int64_t expected);

// TLS settings of the client: TLS 1.2 only. The peer's certificate and host
// name are always verified.
struct TlsHandler {
  bool Tls12Only = true;
};

// The HTTPS client of the installer. Requests throw HttpError; success is a
// status from 200 to 299. Progress events are raised on the requesting thread.
// Both requests give the response's Content-Length, nothing when it has none
// (a chunked response counts as having none); a GET body shorter than its
// Content-Length is an error. A GET of a range reports its progress from the
// range's start on and raises no OnWorkBegin when the server sends the range:
// the body's progress goes on where it broke off.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::optional<int64_t> Head(const std::wstring& url) = 0;
  virtual BodyAnswer Get(const std::wstring& url, BodySink& body,
                         const std::optional<RangeAsk>& range) = 0;

  void SetConnectTimeout(int milliseconds) { connectTimeout_ = milliseconds; }
  void SetReadTimeout(int milliseconds) { readTimeout_ = milliseconds; }
  int ConnectTimeout() const { return connectTimeout_; }
  int ReadTimeout() const { return readTimeout_; }
  // The status of the latest response; 0 when none arrived.
  int LastStatus() const { return lastStatus_; }
  // How the latest request went: direct or through which proxy, from which
  // setting, and the proxy's authentication requests; empty when the client
  // does not tell.
  const std::wstring& LastRoute() const { return lastRoute_; }
  // The proxy settings that the client found, once it has looked.
  virtual std::wstring ProxySettingsText() const { return {}; }

  // Asked on the requesting thread when the proxy wants a user name and
  // password that the logged-on user's own do not give.
  ProxyCredentialPrompt OnProxyCredentials;

  std::function<void(WorkMode mode, int64_t expected)> OnWorkBegin;
  std::function<void(WorkMode mode, int64_t received)> OnWork;

 protected:
  int connectTimeout_ = 0;  // 0: the implementation's own default
  int readTimeout_ = 0;
  int lastStatus_ = 0;
  std::wstring lastRoute_;
};

// The client of the running program; tests install their own factory.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const TlsHandler&)>;
std::unique_ptr<HttpClient> NewHttpClient(const TlsHandler& tls);
void SetHttpClientFactory(HttpClientFactory factory);

}  // namespace net
