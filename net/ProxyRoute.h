#pragma once

#include <optional>
#include <string>

namespace net {

// Which of the PC's settings a request's way came from.
enum class ProxySource {
  None,          // no setting asks for a proxy
  Static,        // the account's proxy entry (Internet Options)
  Pac,           // the account's configuration script
  AutoDetected,  // a script found by auto-detection (WPAD)
  Machine,       // the machine's WinHTTP setting (netsh winhttp)
};
std::wstring ProxySourceName(ProxySource source);

// The way one request goes: direct, or through the proxy "host:port".
struct ProxyRoute {
  std::wstring proxy;  // empty: direct
  ProxySource source = ProxySource::None;
  bool Direct() const { return proxy.empty(); }
  bool operator==(const ProxyRoute&) const = default;
};
// "direct (no proxy setting)", "through proxy:8080 (static)" and the like.
std::wstring RouteText(const ProxyRoute& route);

// The running account's proxy settings, as Internet Options keeps them.
struct UserProxySettings {
  bool autoDetect = false;
  std::wstring pacUrl;  // empty: none
  std::wstring proxy;   // a proxy list; empty: none
  std::wstring bypass;  // the bypass list of the proxy entry
};

// The machine's own setting; an empty proxy is none.
struct MachineProxySetting {
  std::wstring proxy;
  std::wstring bypass;
};

// What a configuration script said for a URL.
struct ScriptAnswer {
  std::wstring proxy;  // a proxy list; empty: direct
  std::wstring bypass;
};

// The PC, as far as the way of a request depends on it.
class ProxySettingsSource {
 public:
  virtual ~ProxySettingsSource() = default;
  // Nothing when the account has no settings of its own (another
  // administrator's elevation, SYSTEM).
  virtual std::optional<UserProxySettings> CurrentUser() = 0;
  virtual MachineProxySetting Machine() = 0;
  // The configuration script that auto-detection finds, within a bounded
  // time; nothing when none was found in it.
  virtual std::optional<std::wstring> DetectScriptUrl() = 0;
  // The script's answer for the URL; nothing when the script could not be
  // fetched or run.
  virtual std::optional<ScriptAnswer> RunScript(const std::wstring& scriptUrl,
                                                const std::wstring& url) = 0;
  // The account whose settings these are, for the log.
  virtual std::wstring AccountName() = 0;
};

// Chooses each URL's way as a browser on the PC would: the account's script
// or auto-detection, then its static entry with the bypass list, then the
// machine's setting, otherwise direct. The settings are read once, and
// auto-detection is tried once, for the resolver's life.
class ProxyResolver {
 public:
  explicit ProxyResolver(ProxySettingsSource& source) : source_(source) {}
  ProxyRoute RouteFor(const std::wstring& url);
  // What was found, for the log; empty before the first RouteFor.
  const std::wstring& SettingsText() const { return settingsText_; }

 private:
  void Load();
  std::optional<ProxyRoute> FromScript(const std::wstring& url, const std::wstring& host, int port,
                                       const std::wstring& scheme);

  ProxySettingsSource& source_;
  bool loaded_ = false;
  std::optional<UserProxySettings> user_;
  MachineProxySetting machine_;
  bool detectionDone_ = false;
  std::optional<std::wstring> detectedScript_;
  std::wstring settingsText_;
};

// The proxy of a list such as "p:80", "http=p:80;https=q:8443" for a URL of
// the scheme, with the port (80 when the entry names none); empty for none.
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme);
// Whether a bypass list ("<local>;*.corp.example;10.*;host:8443") names
// the host, as WinHTTP matches it: entries apart by ';' or blanks, any case,
// '*' for any run of characters, an optional "scheme://" and ":port".
bool Bypassed(const std::wstring& bypass, const std::wstring& scheme, const std::wstring& host,
              int port);

}  // namespace net
