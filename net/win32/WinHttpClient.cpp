#include "net/win32/WinHttpClient.h"

#include <chrono>
#include <vector>

#include "net/ProgressPacer.h"
#include "net/ProxyExchange.h"
#include "net/win32/WinHttpError.h"
#include "net/win32/WinHttpProxySettings.h"
#include "os/Text.h"

namespace net {
namespace {

using win32::InternetHandle;
using win32::ThrowLastWinHttpError;

constexpr wchar_t kUserAgent[] = L"Mozilla/3.0 (compatible; Indy Library)";
constexpr wchar_t kAcceptHeader[] =
    L"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr DWORD kBlockSize = 64 * 1024;
// A WinHTTP read brings a TLS record or so (16 KiB). A progress report per read
// would hold the worker in a hand-off and a repaint of the bar per record; five
// reports a second move the bar smoothly enough.
constexpr std::chrono::milliseconds kProgressInterval{200};

void SetDwordOption(HINTERNET handle, DWORD option, DWORD value) {
  if (!::WinHttpSetOption(handle, option, &value, sizeof(value))) ThrowLastWinHttpError();
}

DWORD DwordOption(HINTERNET handle, DWORD option) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (!::WinHttpQueryOption(handle, option, &value, &size)) ThrowLastWinHttpError();
  return value;
}

// A response header as text; empty when the response has none.
std::wstring HeaderText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  if (::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                            &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return {};
  if (error != ERROR_INSUFFICIENT_BUFFER) ThrowLastWinHttpError();
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    ThrowLastWinHttpError();
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

DWORD StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    ThrowLastWinHttpError();
  }
  return status;
}

// The status line as the server sent it, e.g. "HTTP/1.1 404 Not Found".
std::wstring StatusLine(HINTERNET request, DWORD status) {
  std::wstring line = HeaderText(request, WINHTTP_QUERY_VERSION);
  line += (line.empty() ? L"" : L" ") + os::DecimalText(status);
  const std::wstring reason = HeaderText(request, WINHTTP_QUERY_STATUS_TEXT);
  if (!reason.empty()) line += L" " + reason;
  return line;
}

// Content-Length, or nothing when the response has none, an unusable one, or
// a chunked body (whose length the chunks give instead).
std::optional<int64_t> ContentLength(HINTERNET request) {
  if (!HeaderText(request, WINHTTP_QUERY_TRANSFER_ENCODING).empty()) return std::nullopt;
  const std::wstring text = HeaderText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t length = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    length = length * 10 + (c - L'0');
  }
  return length;
}

// Reads the body straight into the sink's room. Asking what is available
// first matters: a read for more than has arrived waits to fill its buffer,
// and the bytes already received would be lost if the server then stalls.
template <typename OnRead>
void ReadBody(HINTERNET request, BodySink& body, OnRead onRead) {
  for (;;) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) ThrowLastWinHttpError();
    if (available == 0) return;
    const std::span<uint8_t> room = body.Room();
    const DWORD wanted = room.size() < available ? static_cast<DWORD>(room.size()) : available;
    DWORD read = 0;
    if (!::WinHttpReadData(request, room.data(), wanted, &read)) ThrowLastWinHttpError();
    if (read == 0) return;
    body.Commit(read);
    onRead(read);
  }
}

// An error status's body: read, so that the connection can be reused, and dropped.
class DiscardSink : public BodySink {
 public:
  std::span<uint8_t> Room() override { return buffer_; }
  void Commit(size_t) override {}

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBlockSize);
};

// The request goes the chosen way: direct or through the named proxy, with no
// bypass list of WinHTTP's own (the choice has already looked at it).
void SetRoute(HINTERNET request, const ProxyRoute& route) {
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType =
      route.Direct() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  std::wstring proxy = route.proxy;
  info.lpszProxy = route.Direct() ? WINHTTP_NO_PROXY_NAME : proxy.data();
  info.lpszProxyBypass = WINHTTP_NO_PROXY_BYPASS;
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info)))
    ThrowLastWinHttpError();
}

// A failure to send: through a proxy, one that could not be reached has a
// text of its own, so that nobody looks for a fault at the server.
[[noreturn]] void ThrowSendError(const ProxyRoute& route) {
  const DWORD code = ::GetLastError();
  if (!route.Direct() && (code == ERROR_WINHTTP_CANNOT_CONNECT ||
                          code == ERROR_WINHTTP_NAME_NOT_RESOLVED || code == WSAECONNREFUSED)) {
    throw HttpError(ProxyUnreachableText(route.proxy), 0, FailureKind::Connection);
  }
  ::SetLastError(code);
  ThrowLastWinHttpError();
}

// An error status's body is read and dropped so that it never reaches a
// caller; a failure while dropping it changes nothing about the answer.
void DropBody(HINTERNET request) {
  try {
    DiscardSink discard;
    ReadBody(request, discard, [](DWORD) {});
  } catch (const HttpError&) {
  }
}

DWORD SchemeFlag(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::Negotiate:
      return WINHTTP_AUTH_SCHEME_NEGOTIATE;
    case AuthScheme::Ntlm:
      return WINHTTP_AUTH_SCHEME_NTLM;
    case AuthScheme::Digest:
      return WINHTTP_AUTH_SCHEME_DIGEST;
    case AuthScheme::Basic:
      break;
  }
  return WINHTTP_AUTH_SCHEME_BASIC;
}

// One WinHTTP request, for the exchange that answers the proxy.
class WinHttpProxiedRequest : public ProxiedRequest {
 public:
  WinHttpProxiedRequest(HINTERNET request, const ProxyRoute& route)
      : request_(request), route_(route) {}

  int Send() override {
    if (!::WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                              0, 0, 0)) {
      ThrowSendError(route_);
    }
    if (!::WinHttpReceiveResponse(request_, nullptr)) ThrowSendError(route_);
    return static_cast<int>(StatusCode(request_));
  }

  std::optional<AuthSchemes> ProxySchemes() override {
    DWORD supported = 0, first = 0, target = 0;
    if (!::WinHttpQueryAuthSchemes(request_, &supported, &first, &target) ||
        target != WINHTTP_AUTH_TARGET_PROXY) {
      return std::nullopt;
    }
    AuthSchemes offered;
    offered.basic = (supported & WINHTTP_AUTH_SCHEME_BASIC) != 0;
    offered.ntlm = (supported & WINHTTP_AUTH_SCHEME_NTLM) != 0;
    offered.negotiate = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) != 0;
    offered.digest = (supported & WINHTTP_AUTH_SCHEME_DIGEST) != 0;
    return offered;
  }

  void LogOnSilently(AuthScheme scheme) override {
    // The logged-on user's credentials go to this proxy without asking.
    SetDwordOption(request_, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
    if (!::WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, SchemeFlag(scheme), nullptr,
                                 nullptr, nullptr)) {
      ThrowLastWinHttpError();
    }
  }

  void UseCredentials(AuthScheme scheme, const ProxyCredentials& credentials) override {
    if (!::WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, SchemeFlag(scheme),
                                 credentials.user.c_str(), credentials.password.c_str(), nullptr)) {
      ThrowLastWinHttpError();
    }
  }

  void DropBody() override { net::DropBody(request_); }

  std::wstring StatusLine() override { return net::StatusLine(request_, StatusCode(request_)); }

  bool FromServer() override {
    DWORD bits = 0;
    DWORD size = sizeof(bits);
    return ::WinHttpQueryOption(request_, WINHTTP_OPTION_SECURITY_KEY_BITNESS, &bits, &size) &&
           bits > 0;
  }

 private:
  HINTERNET request_;
  const ProxyRoute& route_;
};

}  // namespace

// Destroyed request first, then its connection.
struct WinHttpClient::Request {
  InternetHandle connection;
  InternetHandle request;
};

WinHttpClient::WinHttpClient(const TlsHandler& tls)
    : WinHttpClient(tls, std::make_unique<WinHttpProxySettings>()) {}

WinHttpClient::WinHttpClient(const TlsHandler& tls,
                             std::unique_ptr<ProxySettingsSource> proxySettings)
    : tls12Only_(tls.Tls12Only),
      session_(OpenSession(L"")),
      proxySettings_(std::move(proxySettings)),
      resolver_(*proxySettings_),
      auth_([this](const std::wstring& proxy) -> std::optional<ProxyCredentials> {
        if (!OnProxyCredentials) return std::nullopt;
        return OnProxyCredentials(proxy);
      }) {}

win32::InternetHandle WinHttpClient::OpenSession(const std::wstring& proxy) const {
  InternetHandle session(proxy.empty()
                             ? ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                             : ::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                             proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) ThrowLastWinHttpError();
  if (tls12Only_) {
    SetDwordOption(session.Get(), WINHTTP_OPTION_SECURE_PROTOCOLS,
                   WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2);
  }
  // The certificate and host name are always verified: no SECURITY_FLAG_IGNORE_*
  // is ever set.
  return session;
}

// Windows takes the proxy per request (WINHTTP_OPTION_PROXY, set as well);
// Wine 8 only from the session: each proxy gets a session of its own.
HINTERNET WinHttpClient::SessionFor(const ProxyRoute& route) {
  if (route.Direct()) return session_.Get();
  auto found = proxySessions_.find(route.proxy);
  if (found == proxySessions_.end())
    found = proxySessions_.emplace(route.proxy, OpenSession(route.proxy)).first;
  return found->second.Get();
}

void WinHttpClient::ApplyTimeouts(HINTERNET request) {
  // Zero keeps what WinHTTP would use anyway.
  const int connect = connectTimeout_ > 0
                          ? connectTimeout_
                          : static_cast<int>(DwordOption(request, WINHTTP_OPTION_CONNECT_TIMEOUT));
  // WinHTTP's own wait for a name to resolve has no end: finding the server
  // is part of connecting to it.
  const int resolve = connect;
  const int send = readTimeout_ > 0
                       ? readTimeout_
                       : static_cast<int>(DwordOption(request, WINHTTP_OPTION_SEND_TIMEOUT));
  const int receive = readTimeout_ > 0
                          ? readTimeout_
                          : static_cast<int>(DwordOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT));
  if (!::WinHttpSetTimeouts(request, resolve, connect, send, receive)) ThrowLastWinHttpError();
  // The wait for the response headers is a wait for data as well.
  if (readTimeout_ > 0) {
    SetDwordOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                   static_cast<DWORD>(readTimeout_));
  }
}

WinHttpClient::Request WinHttpClient::Send(const wchar_t* method, const std::wstring& url,
                                           const std::wstring& headers) {
  lastStatus_ = 0;
  lastRoute_.clear();
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    throw HttpError(L"URL が正しくありません: " + url);
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    throw HttpError(L"HTTPS の URL ではありません: " + url);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const ProxyRoute route = resolver_.RouteFor(url);
  lastRoute_ = RouteText(route);
  Request r;
  r.connection.Reset(::WinHttpConnect(SessionFor(route), host.c_str(), parts.nPort, 0));
  if (!r.connection) ThrowLastWinHttpError();
  r.request.Reset(::WinHttpOpenRequest(r.connection.Get(), method, path.c_str(), L"HTTP/1.1",
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       WINHTTP_FLAG_SECURE));
  if (!r.request) ThrowLastWinHttpError();
  SetDwordOption(r.request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS);
  if (!::WinHttpAddRequestHeaders(r.request.Get(), kAcceptHeader, static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    ThrowLastWinHttpError();
  }
  if (!headers.empty() &&
      !::WinHttpAddRequestHeaders(r.request.Get(), headers.c_str(),
                                  static_cast<DWORD>(headers.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
    ThrowLastWinHttpError();
  }
  SetRoute(r.request.Get(), route);
  ApplyTimeouts(r.request.Get());
  RequestReady(r.request.Get());
  WinHttpProxiedRequest proxied(r.request.Get(), route);
  const int status = ExchangeThroughRoute(proxied, route, auth_, lastRoute_);
  lastStatus_ = status;
  if (status < 200 || status > 299) ThrowStatusError(proxied, route, status);
  return r;
}

std::optional<int64_t> WinHttpClient::Head(const std::wstring& url) {
  const Request r = Send(L"HEAD", url);
  return ContentLength(r.request.Get());
}

BodyAnswer WinHttpClient::Get(const std::wstring& url, BodySink& body,
                              const std::optional<RangeAsk>& range) {
  std::wstring headers;
  if (range) {
    // The validator is the server's own text: one that could end the header
    // line is never sent.
    for (const wchar_t c : range->ifRange)
      if (c < 0x20 || c == 0x7F) throw HttpError(L"If-Range に使えない文字があります。");
    headers = L"Range: bytes=" + os::DecimalText(range->from) + L"-";
    if (!range->ifRange.empty()) headers += L"\r\nIf-Range: " + range->ifRange;
  }
  const Request r = Send(L"GET", url, headers);
  const HINTERNET request = r.request.Get();
  BodyAnswer answer;
  answer.status = lastStatus_;
  answer.length = ContentLength(request);
  answer.etag = HeaderText(request, WINHTTP_QUERY_ETAG);
  answer.lastModified = HeaderText(request, WINHTTP_QUERY_LAST_MODIFIED);
  answer.date = HeaderText(request, WINHTTP_QUERY_DATE);
  answer.contentRange = HeaderText(request, WINHTTP_QUERY_CONTENT_RANGE);
  body.Begin(answer);
  // A part goes on where the body broke off; anything else starts from 0.
  const bool part = range && answer.status == 206;
  const int64_t start = part ? range->from : 0;
  if (OnWorkBegin && !part) OnWorkBegin(WorkMode::Read, answer.length.value_or(0));
  int64_t received = 0;
  ProgressPacer pacer(ProgressPacer::Clock::now(), kProgressInterval);
  const auto report = [&] {
    if (OnWork) OnWork(WorkMode::Read, start + received);
  };
  try {
    ReadBody(request, body, [&](DWORD size) {
      received += size;
      if (pacer.Due(received, ProgressPacer::Clock::now())) report();
    });
  } catch (const HttpError&) {
    // What arrived before a stall or a lost connection still shows.
    if (pacer.Pending(received)) report();
    throw;
  }
  if (pacer.Pending(received)) report();
  // WinHTTP reports a body that ends early as a normal end.
  if (answer.length && received != *answer.length) throw BodyCutShort(*answer.length, received);
  return answer;
}

}  // namespace net
