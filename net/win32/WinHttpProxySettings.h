#pragma once

#include <chrono>

#include "net/ProxyRoute.h"
#include "net/win32/InternetHandle.h"

namespace net {

// The PC's proxy settings through WinHTTP: the running account's Internet
// Options, the machine's WinHTTP setting, auto-detection (WPAD) and
// configuration scripts.
class WinHttpProxySettings : public ProxySettingsSource {
 public:
  // Auto-detection asks DHCP and DNS, which can take long on a network
  // without either: it gets this long, and counts as failed after.
  static constexpr std::chrono::seconds kDetectionLimit{5};
  // A configuration script's download.
  static constexpr int kScriptTimeoutMs = 10000;

  WinHttpProxySettings();

  std::optional<UserProxySettings> CurrentUser() override;
  MachineProxySetting Machine() override;
  std::optional<std::wstring> DetectScriptUrl() override;
  std::optional<ScriptAnswer> RunScript(const std::wstring& scriptUrl,
                                        const std::wstring& url) override;
  std::wstring AccountName() override;

 private:
  win32::InternetHandle scriptSession_;
};

}  // namespace net
