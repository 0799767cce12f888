#pragma once

#include <functional>
#include <optional>
#include <string>

namespace net {

// The authentication schemes a 407 may offer (WINHTTP_AUTH_SCHEME_* alike).
enum class AuthScheme { Basic, Ntlm, Negotiate, Digest };
std::wstring AuthSchemeName(AuthScheme scheme);

struct AuthSchemes {
  bool basic = false;
  bool ntlm = false;
  bool negotiate = false;
  bool digest = false;
};

// A user name and password for the proxy, typed by the user; held for the
// run only and wiped when dropped.
struct ProxyCredentials {
  std::wstring user;
  std::wstring password;
  ProxyCredentials() = default;
  ProxyCredentials(std::wstring u, std::wstring p) : user(std::move(u)), password(std::move(p)) {}
  ProxyCredentials(const ProxyCredentials&) = default;
  ProxyCredentials& operator=(const ProxyCredentials&) = default;
  ~ProxyCredentials() { Wipe(); }
  void Wipe();
};

// Asks the user for the proxy's credentials ("host:port" named); nothing
// when the user cancelled.
using ProxyCredentialPrompt =
    std::function<std::optional<ProxyCredentials>(const std::wstring& proxy)>;

// How to answer a 407 from the proxy.
struct ProxyAuthStep {
  enum Kind {
    Fail,            // the request fails with ProxyAuthFailedText
    LogonSilently,   // the logged-on user's own credentials, without asking
    UseCredentials,  // the credentials the user typed
  } kind = Fail;
  AuthScheme scheme = AuthScheme::Basic;
};

// The answers to a proxy's authentication requests over one installation:
// the logged-on user's credentials first where the proxy takes them
// (Negotiate, NTLM), then the user's typed ones, asked at most three times in
// all and never again after a Cancel. The typed answer is kept and offered to
// later requests before the user is asked again.
class ProxyAuthenticator {
 public:
  static constexpr int kMaxPrompts = 3;

  explicit ProxyAuthenticator(ProxyCredentialPrompt prompt) : prompt_(std::move(prompt)) {}
  void SetPrompt(ProxyCredentialPrompt prompt) { prompt_ = std::move(prompt); }

  // A new request starts: what it has tried is forgotten.
  void BeginRequest();
  // The proxy answered 407 with these schemes.
  ProxyAuthStep On407(const std::wstring& proxy, const AuthSchemes& offered);
  // The credentials for a UseCredentials step.
  const ProxyCredentials& Credentials() const { return *kept_; }
  int Prompts() const { return prompts_; }

 private:
  ProxyCredentialPrompt prompt_;
  std::optional<ProxyCredentials> kept_;
  int prompts_ = 0;
  bool cancelled_ = false;
  bool triedSilent_ = false;
  bool triedKept_ = false;
};

// The texts of a request that the proxy stopped.
std::wstring ProxyAuthFailedText();
std::wstring ProxyUnreachableText(const std::wstring& proxy);
std::wstring ProxyRefusedText(const std::wstring& proxy, const std::wstring& statusLine);

}  // namespace net
