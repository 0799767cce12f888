#pragma once

#include <optional>
#include <string>

#include "net/ProxyAuth.h"
#include "net/ProxyRoute.h"

namespace net {

// One request as the platform sends it, for the exchange below.
class ProxiedRequest {
 public:
  virtual ~ProxiedRequest() = default;
  // Sends the request (again) and receives the response's headers; the
  // status. A failure throws HttpError.
  virtual int Send() = 0;
  // The schemes that a 407 offers for the proxy to be answered; nothing when
  // the challenge is not the proxy's.
  virtual std::optional<AuthSchemes> ProxySchemes() = 0;
  // The next sending carries the logged-on user's own credentials.
  virtual void LogOnSilently(AuthScheme scheme) = 0;
  virtual void UseCredentials(AuthScheme scheme, const ProxyCredentials& credentials) = 0;
  // The response's body is read and dropped, so that the connection serves again.
  virtual void DropBody() = 0;
  // "HTTP/1.1 403 Forbidden" and the like.
  virtual std::wstring StatusLine() = 0;
  // Whether the response came over the secure channel from the server rather
  // than from the proxy in answer to its CONNECT.
  virtual bool FromServer() = 0;
};

// Sends the request the chosen way and answers the proxy's 407 as the
// authenticator decides; an origin server's 401 (or a 407 on a direct way) is
// never answered. Returns the final status; `routeText` gets each 407 and its
// answer, for the log.
int ExchangeThroughRoute(ProxiedRequest& request, const ProxyRoute& route, ProxyAuthenticator& auth,
                         std::wstring& routeText);

// The error of a final status outside 200-299: the proxy's own texts where
// the proxy stopped the request, otherwise the status line.
[[noreturn]] void ThrowStatusError(ProxiedRequest& request, const ProxyRoute& route, int status);

}  // namespace net
