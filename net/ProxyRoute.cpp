/*
 * Works out whether a URL is fetched directly or through a proxy, and through which. ProxyResolver
 * reads the settings once; RouteFor then tries the user's script, a detected script, the user's
 * fixed proxy and the machine's proxy, in that order. The first source with an answer decides,
 * even when that answer is to go direct. The helpers split URLs and lists, bring proxy entries
 * into host:port form and match bypass lists.
 */
#include "net/ProxyRoute.h"

#include <cwctype>
#include <vector>

#include "os/Text.h"

namespace net {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool IsSeparator(wchar_t c) {
  return c == L';' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Runs of separators give no empty entries: "a:1; b:2" becomes "a:1" and "b:2".
std::vector<std::wstring> Entries(const std::wstring& list) {
  std::vector<std::wstring> entries;
  std::wstring current;
  for (wchar_t c : list) {
    if (IsSeparator(c)) {
      if (!current.empty()) entries.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before it collects the next
      // entry.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

// '*' stands for any run of characters; both texts already in lower case.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& text) {
  // starP and starT hold the latest star and the text position where its run ends so far. On a
  // mismatch the run takes one more character and matching restarts behind the star: for "*.a.jp"
  // and "x.b.a.jp" the star first covers "x", fails at "b" and grows to "x.b".
  size_t p = 0, t = 0, starP = std::wstring::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::wstring::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // With the text used up, only stars may remain in the pattern, as each can stand for nothing.
  return p == pattern.size();
}

struct UrlParts {
  std::wstring scheme;
  std::wstring host;
  int port = 0;
};

int DefaultPort(const std::wstring& scheme) {
  return scheme == L"https" ? 443 : 80;
}

// The scheme, host and port of an absolute URL; an empty host when it has none.
UrlParts Split(const std::wstring& url) {
  UrlParts parts;
  const size_t colon = url.find(L"://");
  if (colon == std::wstring::npos) return parts;
  parts.scheme = Lower(url.substr(0, colon));
  size_t start = colon + 3;
  size_t end = url.find_first_of(L"/?#", start);
  std::wstring authority = url.substr(start, end == std::wstring::npos ? end : end - start);
  // The last @ ends the user information, so an earlier one inside it does not cut the host short.
  if (const size_t at = authority.rfind(L'@'); at != std::wstring::npos) authority.erase(0, at + 1);
  std::wstring portText;
  // A bracketed IPv6 host keeps its brackets, and only a colon right behind them starts a port:
  // "[::1]:8080" gives "[::1]" and 8080.
  if (!authority.empty() && authority[0] == L'[') {
    const size_t close = authority.find(L']');
    if (close == std::wstring::npos) return parts;
    parts.host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == L':')
      portText = authority.substr(close + 2);
  } else {
    const size_t portColon = authority.rfind(L':');
    parts.host = authority.substr(0, portColon);
    if (portColon != std::wstring::npos) portText = authority.substr(portColon + 1);
  }
  parts.host = Lower(parts.host);
  parts.port = DefaultPort(parts.scheme);
  if (!portText.empty() && portText.size() <= 5) {
    int port = 0;
    for (wchar_t c : portText) {
      // A port with a non-digit voids the host as well, which RouteFor treats as a URL without
      // one.
      if (c < L'0' || c > L'9') return UrlParts{parts.scheme, {}, 0};
      port = port * 10 + (c - L'0');
    }
    parts.port = port;
  }
  return parts;
}

// "host[:port]" of a proxy entry (its "scheme://" dropped), with port 80 when
// it names none, as WinHTTP does; empty when the entry has no host.
std::wstring HostPort(std::wstring entry) {
  if (const size_t at = entry.find(L"://"); at != std::wstring::npos) entry.erase(0, at + 3);
  if (const size_t slash = entry.find(L'/'); slash != std::wstring::npos) entry.erase(slash);
  if (entry.empty() || entry[0] == L':') return {};
  const size_t bracket = entry.rfind(L']');
  const size_t colon = entry.rfind(L':');
  // The colon must stand behind any closing bracket: "[::1]" has no port and becomes "[::1]:80",
  // while "[::1]:3128" stays as it is. "p" and "p:" both become "p:80".
  const bool hasPort = colon != std::wstring::npos &&
                       (bracket == std::wstring::npos || colon > bracket) &&
                       (entry[0] == L'[' || entry.find(L':') == colon);
  if (!hasPort) return entry + L":80";
  if (colon + 1 == entry.size()) return entry + L"80";
  return entry;
}

}  // namespace

std::wstring ProxySourceName(ProxySource source) {
  switch (source) {
    case ProxySource::Static:
      return L"static";
    case ProxySource::Pac:
      return L"PAC";
    case ProxySource::AutoDetected:
      return L"auto-detected";
    case ProxySource::Machine:
      return L"machine";
    case ProxySource::None:
      break;
  }
  return L"no proxy setting";
}

std::wstring RouteText(const ProxyRoute& route) {
  if (route.Direct()) return L"direct (" + ProxySourceName(route.source) + L")";
  return L"through " + route.proxy + L" (" + ProxySourceName(route.source) + L")";
}

// For "p:80;https=q:8080" an https URL gets "q:8080" and an http URL "p:80". Empty when no entry
// fits, which the callers take as no proxy.
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme) {
  std::wstring plain;
  const std::wstring wanted = Lower(scheme) + L"=";
  for (const std::wstring& entry : Entries(list)) {
    const size_t equals = entry.find(L'=');
    if (equals == std::wstring::npos) {
      if (plain.empty()) plain = HostPort(entry);
    } else if (Lower(entry.substr(0, equals + 1)) == wanted) {
      // An entry for the scheme comes before any entry for all schemes.
      const std::wstring named = HostPort(entry.substr(equals + 1));
      if (!named.empty()) return named;
    }
  }
  return plain;
}

bool Bypassed(const std::wstring& bypass, const std::wstring& scheme, const std::wstring& host,
              int port) {
  const std::wstring lowerHost = Lower(host);
  const std::wstring lowerScheme = Lower(scheme);
  for (std::wstring entry : Entries(Lower(bypass))) {
    if (entry == L"<local>") {
      // A plain name, with no dot in it: a machine of the local network.
      if (lowerHost.find(L'.') == std::wstring::npos && lowerHost.find(L':') == std::wstring::npos)
        return true;
      continue;
    }
    if (const size_t at = entry.find(L"://"); at != std::wstring::npos) {
      if (entry.substr(0, at) != lowerScheme) continue;
      entry.erase(0, at + 3);
    }
    const size_t colon = entry.rfind(L':');
    const size_t bracket = entry.rfind(L']');
    // entry[0] is read only once a colon has been found, so the entry cannot be empty there.
    if (colon != std::wstring::npos && (bracket == std::wstring::npos || colon > bracket) &&
        (entry[0] == L'[' || entry.find(L':') == colon)) {
      const std::wstring portText = entry.substr(colon + 1);
      entry.erase(colon);
      if (portText != L"*" && portText != os::DecimalText(port)) continue;
    }
    // An entry such as ":8080" has no host left at this point and bypasses nothing.
    if (!entry.empty() && WildcardMatch(entry, lowerHost)) return true;
  }
  return false;
}

void ProxyResolver::Load() {
  if (loaded_) return;
  // Set before the reading, so the settings are asked for once even if a source throws.
  loaded_ = true;
  user_ = source_.CurrentUser();
  machine_ = source_.Machine();
  std::wstring text = L"proxy settings of " + source_.AccountName() + L": ";
  if (!user_) {
    text += L"none of the account's own (auto-detection tried)";
  } else {
    text += L"auto-detect " + std::wstring(user_->autoDetect ? L"on" : L"off");
    text += L", script " + (user_->pacUrl.empty() ? L"none" : user_->pacUrl);
    text += L", proxy " + (user_->proxy.empty() ? L"none" : user_->proxy);
    if (!user_->bypass.empty()) text += L" (bypass " + user_->bypass + L")";
  }
  text += L"; machine " + (machine_.proxy.empty() ? L"none" : machine_.proxy);
  if (!machine_.proxy.empty() && !machine_.bypass.empty())
    text += L" (bypass " + machine_.bypass + L")";
  settingsText_ = text;
}

// Nothing means that no script answered, and RouteFor goes on to the fixed proxies; a route with
// an empty proxy is an answer and ends the search. A failed configured script still leaves
// detection to try.
std::optional<ProxyRoute> ProxyResolver::FromScript(const std::wstring& url,
                                                    const std::wstring& host, int port,
                                                    const std::wstring& scheme) {
  // Without settings of its own the account is where WinHTTP's own default
  // would be: auto-detection.
  const bool detect = !user_ || user_->autoDetect;
  if (user_ && !user_->pacUrl.empty()) {
    if (auto answer = source_.RunScript(user_->pacUrl, url)) {
      ProxyRoute route{ProxyForScheme(answer->proxy, scheme), ProxySource::Pac};
      if (!route.Direct() && Bypassed(answer->bypass, scheme, host, port)) route.proxy.clear();
      return route;
    }
  }
  if (!detect) return std::nullopt;
  // Detection is tried once per resolver, whether or not it finds a script; a script found is run
  // again for each URL that gets this far.
  if (!detectionDone_) {
    detectionDone_ = true;
    detectedScript_ = source_.DetectScriptUrl();
  }
  if (!detectedScript_) return std::nullopt;
  auto answer = source_.RunScript(*detectedScript_, url);
  if (!answer) return std::nullopt;
  ProxyRoute route{ProxyForScheme(answer->proxy, scheme), ProxySource::AutoDetected};
  if (!route.Direct() && Bypassed(answer->bypass, scheme, host, port)) route.proxy.clear();
  return route;
}

ProxyRoute ProxyResolver::RouteFor(const std::wstring& url) {
  Load();
  const UrlParts parts = Split(url);
  if (parts.host.empty()) return {};
  if (auto route = FromScript(url, parts.host, parts.port, parts.scheme)) return *route;
  if (user_ && !user_->proxy.empty()) {
    const std::wstring proxy = ProxyForScheme(user_->proxy, parts.scheme);
    // A user setting without an entry for this scheme, such as "http=p:80" for an https URL,
    // leaves the choice to the machine's setting.
    if (!proxy.empty()) {
      // A bypassed host ends the search here, so the machine's proxy cannot override the user's
      // bypass list; the source is kept for RouteText.
      if (Bypassed(user_->bypass, parts.scheme, parts.host, parts.port))
        return {L"", ProxySource::Static};
      return {proxy, ProxySource::Static};
    }
  }
  if (!machine_.proxy.empty()) {
    const std::wstring proxy = ProxyForScheme(machine_.proxy, parts.scheme);
    if (!proxy.empty()) {
      if (Bypassed(machine_.bypass, parts.scheme, parts.host, parts.port))
        return {L"", ProxySource::Machine};
      return {proxy, ProxySource::Machine};
    }
  }
  return {};
}

}  // namespace net
