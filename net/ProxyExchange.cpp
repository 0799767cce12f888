/*
 * Sends a request over its route, repeats it while the proxy's 407s can be answered, and turns a
 * final bad status into an exception. ProxyAuthenticator picks each answer, Answer407 sets it on
 * the request for the next Send, and the route text grows along the way.
 */
#include "net/ProxyExchange.h"

#include "net/HttpClient.h"

namespace net {
namespace {

std::wstring OfferedText(const AuthSchemes& offered) {
  std::wstring text;
  const auto add = [&](bool on, const wchar_t* name) {
    if (on) text += (text.empty() ? L"" : L", ") + std::wstring(name);
  };
  add(offered.negotiate, L"Negotiate");
  add(offered.ntlm, L"NTLM");
  add(offered.digest, L"Digest");
  add(offered.basic, L"Basic");
  return text.empty() ? L"no scheme" : text;
}

// Whether the request is to go again with an answer to the proxy's 407.
bool Answer407(ProxiedRequest& request, const ProxyRoute& route, ProxyAuthenticator& auth,
               std::wstring& routeText) {
  const std::optional<AuthSchemes> offered = request.ProxySchemes();
  if (!offered) {
    routeText += L", 407 without a scheme to answer";
    return false;
  }
  // Compared with the count after On407: a higher one means the user was asked just now, an equal
  // one that kept credentials are used again.
  const int promptsBefore = auth.Prompts();
  const ProxyAuthStep step = auth.On407(route.proxy, *offered);
  // Adds, for example, ", 407 (Negotiate, NTLM): the logged-on user's credentials, Negotiate".
  routeText += L", 407 (" + OfferedText(*offered) + L"): ";
  switch (step.kind) {
    case ProxyAuthStep::Fail:
      routeText += L"not answered";
      return false;
    case ProxyAuthStep::LogonSilently:
      routeText += L"the logged-on user's credentials, " + AuthSchemeName(step.scheme);
      request.LogOnSilently(step.scheme);
      return true;
    case ProxyAuthStep::UseCredentials:
      routeText +=
          (auth.Prompts() > promptsBefore ? L"credentials asked, " : L"credentials kept, ") +
          AuthSchemeName(step.scheme);
      request.UseCredentials(step.scheme, auth.Credentials());
      return true;
  }
  return false;
}

}  // namespace

int ExchangeThroughRoute(ProxiedRequest& request, const ProxyRoute& route, ProxyAuthenticator& auth,
                         std::wstring& routeText) {
  auth.BeginRequest();
  // The loop ends because On407 runs out of answers: one silent logon, one use of kept credentials
  // and a limited number of prompts per request.
  for (;;) {
    const int status = request.Send();
    if (status != 407 || route.Direct() || !Answer407(request, route, auth, routeText))
      return status;
    request.DropBody();
  }
}

void ThrowStatusError(ProxiedRequest& request, const ProxyRoute& route, int status) {
  // The status line and the origin are read while the response is still whole; the body is dropped
  // before the throws, since nothing after them runs.
  const std::wstring line = request.StatusLine();
  const bool byProxy = !route.Direct() && !request.FromServer();
  request.DropBody();
  if (status == 407 && !route.Direct()) throw HttpError(ProxyAuthFailedText(), 407);
  if (byProxy) throw HttpError(ProxyRefusedText(route.proxy, line), status);
  throw HttpError(line, status);
}

}  // namespace net
