#include "net/win32/WinHttpProxySettings.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/win32/GlobalString.h"

namespace net {
namespace {

using win32::GlobalString;

// The answer of a detection that may outlive the wait for it.
struct Detection {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::optional<std::wstring> url;
};

}  // namespace

WinHttpProxySettings::WinHttpProxySettings()
    : scriptSession_(::WinHttpOpen(L"Mozilla/3.0 (compatible; Indy Library)",
                                   WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0)) {
  // Without a session no script can run: the static settings still apply.
  if (scriptSession_) {
    ::WinHttpSetTimeouts(scriptSession_.Get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                         kScriptTimeoutMs);
  }
}

std::optional<UserProxySettings> WinHttpProxySettings::CurrentUser() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  GlobalString pac, proxy, bypass;
  *pac.Out() = config.lpszAutoConfigUrl;
  *proxy.Out() = config.lpszProxy;
  *bypass.Out() = config.lpszProxyBypass;
  UserProxySettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.pacUrl = pac.Text();
  settings.proxy = proxy.Text();
  settings.bypass = bypass.Text();
  return settings;
}

MachineProxySetting WinHttpProxySettings::Machine() {
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetDefaultProxyConfiguration(&info)) return {};
  GlobalString proxy, bypass;
  *proxy.Out() = info.lpszProxy;
  *bypass.Out() = info.lpszProxyBypass;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
  return {proxy.Text(), bypass.Text()};
}

std::optional<std::wstring> WinHttpProxySettings::DetectScriptUrl() {
  // WinHttpDetectAutoProxyConfigUrl has no time-out of its own: it runs on a
  // thread of its own, and one that takes too long is left to finish alone.
  auto detection = std::make_shared<Detection>();
  try {
    std::thread([detection] {
      GlobalString url;
      std::optional<std::wstring> found;
      if (::WinHttpDetectAutoProxyConfigUrl(
              WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, url.Out())) {
        found = url.Text();
      }
      const std::lock_guard guard(detection->lock);
      detection->url = std::move(found);
      detection->finished = true;
      detection->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock guard(detection->lock);
  if (!detection->done.wait_for(guard, kDetectionLimit, [&] { return detection->finished; }))
    return std::nullopt;
  if (detection->url && detection->url->empty()) return std::nullopt;
  return detection->url;
}

std::optional<ScriptAnswer> WinHttpProxySettings::RunScript(const std::wstring& scriptUrl,
                                                            const std::wstring& url) {
  if (!scriptSession_) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = scriptUrl.c_str();
  // A script behind the company's own authentication.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetProxyForUrl(scriptSession_.Get(), url.c_str(), &options, &info))
    return std::nullopt;
  GlobalString proxy, bypass;
  *proxy.Out() = info.lpszProxy;
  *bypass.Out() = info.lpszProxyBypass;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ScriptAnswer{};
  return ScriptAnswer{proxy.Text(), bypass.Text()};
}

std::wstring WinHttpProxySettings::AccountName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!::GetUserNameW(name, &size)) return L"(unknown account)";
  return name;
}

}  // namespace net
