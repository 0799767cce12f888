/*
 * Chooses the answer to each 407 from a proxy and words the errors of requests that a proxy
 * stopped. On407 goes from silent logon to kept credentials to a prompt. The tried flags last for
 * one request, while the kept credentials, the prompt count and a Cancel outlast it, so
 * BeginRequest has to run before each new request.
 */
#include "net/ProxyAuth.h"

#include <algorithm>

namespace net {
namespace {

// Wipes through a volatile pointer, so that the stores are not dropped as dead.
void WipeText(std::wstring& text) {
  // Has to come before clear(), after which size() is 0 and the loop would wipe nothing.
  volatile wchar_t* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = L'\0';
  text.clear();
}

// The strongest scheme that the typed credentials can answer.
std::optional<AuthScheme> TypedScheme(const AuthSchemes& offered) {
  if (offered.negotiate) return AuthScheme::Negotiate;
  if (offered.ntlm) return AuthScheme::Ntlm;
  if (offered.digest) return AuthScheme::Digest;
  if (offered.basic) return AuthScheme::Basic;
  return std::nullopt;
}

}  // namespace

std::wstring AuthSchemeName(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::Basic:
      return L"Basic";
    case AuthScheme::Ntlm:
      return L"NTLM";
    case AuthScheme::Negotiate:
      return L"Negotiate";
    case AuthScheme::Digest:
      return L"Digest";
  }
  return L"?";
}

void ProxyCredentials::Wipe() {
  WipeText(user);
  WipeText(password);
}

void ProxyAuthenticator::BeginRequest() {
  triedSilent_ = false;
  triedKept_ = false;
}

ProxyAuthStep ProxyAuthenticator::On407(const std::wstring& proxy, const AuthSchemes& offered) {
  // Tried once per request: a second 407 means the silent logon was refused and falls through to
  // typed credentials.
  if (!triedSilent_ && (offered.negotiate || offered.ntlm)) {
    triedSilent_ = true;
    return {ProxyAuthStep::LogonSilently,
            offered.negotiate ? AuthScheme::Negotiate : AuthScheme::Ntlm};
  }
  const std::optional<AuthScheme> scheme = TypedScheme(offered);
  // With no scheme to answer, the request fails without using up a prompt.
  if (!scheme) return {};
  if (kept_ && !triedKept_) {
    triedKept_ = true;
    return {ProxyAuthStep::UseCredentials, *scheme};
  }
  // Refused: the kept answer is no good any more.
  kept_.reset();
  if (cancelled_ || prompts_ >= kMaxPrompts || !prompt_) return {};
  ++prompts_;
  std::optional<ProxyCredentials> typed = prompt_(proxy);
  if (!typed) {
    cancelled_ = true;
    return {};
  }
  kept_ = std::move(typed);
  // Fresh credentials count as tried, so another 407 in this request drops them and prompts again
  // while prompts are left.
  triedKept_ = true;
  return {ProxyAuthStep::UseCredentials, *scheme};
}

std::wstring ProxyAuthFailedText() {
  return L"プロキシサーバーの認証に失敗しました。";
}

std::wstring ProxyUnreachableText(const std::wstring& proxy) {
  return L"プロキシサーバー " + proxy + L" に接続できませんでした。";
}

std::wstring ProxyRefusedText(const std::wstring& proxy, const std::wstring& statusLine) {
  return L"プロキシサーバー " + proxy + L" が接続を拒否しました（" + statusLine + L"）。";
}

}  // namespace net
