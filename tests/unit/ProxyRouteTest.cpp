/*
 * Checks how a proxy route is chosen from a PC's settings, with plain data standing in for
 * Windows. A test fills a FakeProxySettings, hands it to a ProxyResolver and compares the returned
 * proxy and source with the expected pair. The resolver calls back into the fake, whose counters
 * and script log then show how often settings were read, detection tried and scripts run. The
 * bypass matcher is also tested directly, without a resolver. The fake must outlive its resolver,
 * and its data must be in place before the first route is asked for.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "net/ProxyRoute.h"

namespace {

using net::ProxyRoute;
using net::ProxySource;

// The PC's settings as plain data; counts what the resolver asked of it.
struct FakeProxySettings : net::ProxySettingsSource {
  // Present but empty by default, which means an account with nothing configured. An empty
  // optional is a different case: it stands for an account without settings and leads to
  // auto-detection.
  std::optional<net::UserProxySettings> user = net::UserProxySettings{};
  net::MachineProxySetting machine;
  std::optional<std::wstring> detected;  // what auto-detection finds
  // Script URL -> its answer; a script not here fails.
  std::map<std::wstring, net::ScriptAnswer> scripts;
  int detections = 0;
  int userReads = 0;
  std::vector<std::wstring> scriptRuns;

  std::optional<net::UserProxySettings> CurrentUser() override {
    ++userReads;
    return user;
  }
  net::MachineProxySetting Machine() override { return machine; }
  // Counted before the result is known, so a detection that finds nothing counts as an attempt
  // too.
  std::optional<std::wstring> DetectScriptUrl() override {
    ++detections;
    return detected;
  }
  // Logs the run before looking the script up, so a failing script leaves an entry as well. An
  // unlisted script gives nullopt, which differs from a listed one with an empty proxy: the first
  // is a failure, the second a valid DIRECT answer.
  std::optional<net::ScriptAnswer> RunScript(const std::wstring& script,
                                             const std::wstring& url) override {
    scriptRuns.push_back(script + L" " + url);
    const auto found = scripts.find(script);
    if (found == scripts.end()) return std::nullopt;
    return found->second;
  }
  std::wstring AccountName() override { return L"PC\\user"; }
};

// The cases depend on this host: it has dots, so <local> must not match it, and it is a subdomain
// of example.jp, so a bare example.jp entry must not match either. The https scheme picks the
// entry in per-scheme lists.
constexpr wchar_t kUrl[] = L"https://download.example.jp/morivane/a.mdb";
constexpr wchar_t kPac[] = L"http://wpad.corp.example/proxy.pac";

// Leaves auto-detection and the PAC URL at their defaults; tests that need them set them on the
// returned value.
net::UserProxySettings Static(std::wstring proxy, std::wstring bypass = L"") {
  net::UserProxySettings user;
  user.proxy = std::move(proxy);
  user.bypass = std::move(bypass);
  return user;
}

TEST(ProxyRouteTest, EachKindOfSettingGivesItsWay) {
  struct Case {
    const char* name;
    std::function<void(FakeProxySettings&)> setUp;
    std::wstring url;
    // An empty proxy means a direct connection, and the source still names the setting that
    // decided it. A bypassed host therefore expects an empty proxy with Static, while a per-scheme
    // list lacking https expects None, as if nothing were set.
    ProxyRoute route;
  };
  const Case cases[] = {
      {"no setting at all", [](FakeProxySettings&) {}, kUrl, {L"", ProxySource::None}},
      {"static proxy",
       [](FakeProxySettings& pc) { pc.user = Static(L"proxy.corp:8080"); },
       kUrl,
       {L"proxy.corp:8080", ProxySource::Static}},
      {"static proxy without a port goes to 80",
       [](FakeProxySettings& pc) { pc.user = Static(L"proxy.corp"); },
       kUrl,
       {L"proxy.corp:80", ProxySource::Static}},
      {"per-scheme list: the https entry",
       [](FakeProxySettings& pc) { pc.user = Static(L"http=web:80;https=secure:8443;ftp=f:21"); },
       kUrl,
       {L"secure:8443", ProxySource::Static}},
      {"per-scheme list without https: direct",
       [](FakeProxySettings& pc) { pc.user = Static(L"http=web:80;ftp=f:21"); },
       kUrl,
       {L"", ProxySource::None}},
      {"static proxy, host in the bypass list",
       [](FakeProxySettings& pc) { pc.user = Static(L"p:3128", L"*.corp;download.example.jp"); },
       kUrl,
       {L"", ProxySource::Static}},
      {"static proxy, bypass list names others",
       [](FakeProxySettings& pc) { pc.user = Static(L"p:3128", L"*.corp;example.jp"); },
       kUrl,
       {L"p:3128", ProxySource::Static}},
      {"<local> bypasses a dotless name",
       [](FakeProxySettings& pc) { pc.user = Static(L"p:3128", L"<local>"); },
       L"https://localhost:28471/morivane/x",
       {L"", ProxySource::Static}},
      {"<local> keeps a dotted name on the proxy",
       [](FakeProxySettings& pc) { pc.user = Static(L"p:3128", L"<local>"); },
       kUrl,
       {L"p:3128", ProxySource::Static}},
      {"PAC URL answering a proxy list: its first",
       [](FakeProxySettings& pc) {
         net::UserProxySettings user;
         user.pacUrl = kPac;
         // The static entry is there to lose: a script that answers takes precedence over it, and
         // only the first of its two proxies is expected.
         user.proxy = L"static:1";
         pc.user = user;
         pc.scripts[kPac] = {L"pac1:8080;pac2:8080", L""};
       },
       kUrl,
       {L"pac1:8080", ProxySource::Pac}},
      {"PAC URL answering DIRECT",
       [](FakeProxySettings& pc) {
         net::UserProxySettings user;
         user.pacUrl = kPac;
         user.proxy = L"static:1";
         pc.user = user;
         // An empty proxy is how the script says DIRECT. It is a final answer, so static:1 must
         // not be used as a fallback.
         pc.scripts[kPac] = {L"", L""};
       },
       kUrl,
       {L"", ProxySource::Pac}},
      {"PAC script failing: the static entry",
       [](FakeProxySettings& pc) {
         net::UserProxySettings user;
         user.pacUrl = kPac;
         user.proxy = L"static:1";
         // No answer is registered for kPac, so RunScript returns nullopt and the static entry
         // takes over.
         pc.user = user;
       },
       kUrl,
       {L"static:1", ProxySource::Static}},
      {"auto-detect finding a script",
       [](FakeProxySettings& pc) {
         net::UserProxySettings user;
         user.autoDetect = true;
         pc.user = user;
         pc.detected = kPac;
         pc.scripts[kPac] = {L"wpad-proxy:8080", L""};
       },
       kUrl,
       {L"wpad-proxy:8080", ProxySource::AutoDetected}},
      {"auto-detect failing falls back to the static entry",
       [](FakeProxySettings& pc) {
         // The detected URL stays unset, so DetectScriptUrl finds nothing and the resolver moves
         // on to static:1.
         net::UserProxySettings user = Static(L"static:1");
         user.autoDetect = true;
         pc.user = user;
       },
       kUrl,
       {L"static:1", ProxySource::Static}},
      {"auto-detect failing, no static entry: the machine setting",
       [](FakeProxySettings& pc) {
         net::UserProxySettings user;
         user.autoDetect = true;
         pc.user = user;
         pc.machine = {L"machine:8080", L""};
       },
       kUrl,
       {L"machine:8080", ProxySource::Machine}},
      {"machine setting with the host bypassed",
       [](FakeProxySettings& pc) {
         // The user settings stay present but empty, so the machine setting decides. Its
         // *.example.jp covers download.example.jp, giving a direct route still credited to
         // Machine.
         pc.machine = {L"machine:8080", L"*.example.jp"};
       },
       kUrl,
       {L"", ProxySource::Machine}},
      {"static entry wins over the machine setting",
       [](FakeProxySettings& pc) {
         pc.user = Static(L"static:1");
         pc.machine = {L"machine:8080", L""};
       },
       kUrl,
       {L"static:1", ProxySource::Static}},
      {"an account without settings: auto-detection",
       [](FakeProxySettings& pc) {
         pc.user.reset();
         pc.detected = kPac;
         pc.scripts[kPac] = {L"wpad-proxy:8080", L""};
         // Set as a competitor, to show that a detected script wins over the machine setting.
         pc.machine = {L"machine:8080", L""};
       },
       kUrl,
       {L"wpad-proxy:8080", ProxySource::AutoDetected}},
      {"an account without settings, nothing detected: the machine",
       [](FakeProxySettings& pc) {
         pc.user.reset();
         pc.machine = {L"machine:8080", L""};
       },
       kUrl,
       {L"machine:8080", ProxySource::Machine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake and resolver for each case, because a resolver keeps what it has read and would
    // carry one case's settings into the next.
    FakeProxySettings pc;
    c.setUp(pc);
    net::ProxyResolver resolver(pc);
    EXPECT_EQ(resolver.RouteFor(c.url), c.route);
  }
}

TEST(ProxyRouteTest, SettingsAreReadAndDetectionTriedOncePerRun) {
  FakeProxySettings pc;
  net::UserProxySettings user = Static(L"static:1");
  user.autoDetect = true;
  pc.user = user;
  net::ProxyResolver resolver(pc);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(resolver.RouteFor(kUrl), (ProxyRoute{L"static:1", ProxySource::Static}));
  EXPECT_EQ(pc.userReads, 1);
  // Detection found nothing here, so one attempt in three routes shows that a failure is
  // remembered too, not just a success.
  EXPECT_EQ(pc.detections, 1);

  // A detected script is kept and run for each URL.
  FakeProxySettings found;
  net::UserProxySettings detecting;
  detecting.autoDetect = true;
  found.user = detecting;
  found.detected = kPac;
  found.scripts[kPac] = {L"p:1", L""};
  net::ProxyResolver kept(found);
  kept.RouteFor(kUrl);
  kept.RouteFor(L"https://download.example.jp/morivane/b.ico");
  EXPECT_EQ(found.detections, 1);
  // Stops the test here if the count is wrong, since the next check indexes the second entry.
  ASSERT_EQ(found.scriptRuns.size(), 2u);
  EXPECT_EQ(found.scriptRuns[1],
            std::wstring(kPac) + L" https://download.example.jp/morivane/b.ico");
}

TEST(ProxyRouteTest, SettingsTextNamesTheAccountAndWhatWasFound) {
  FakeProxySettings pc;
  pc.user = Static(L"p:3128", L"*.corp");
  net::ProxyResolver resolver(pc);
  // Asks for a route first, so the text is taken once the settings have been read.
  resolver.RouteFor(kUrl);
  EXPECT_EQ(resolver.SettingsText(),
            L"proxy settings of PC\\user: auto-detect off, script none, proxy p:3128 (bypass "
            L"*.corp); machine none");
}

TEST(ProxyRouteTest, BypassListMatchesAsWinHttpDoes) {
  struct Case {
    const wchar_t* bypass;
    const wchar_t* host;
    int port;
    bool bypassed;
  };
  const Case cases[] = {
      {L"", L"server.example.jp", 443, false},
      {L"server.example.jp", L"server.example.jp", 443, true},
      {L"SERVER.Example.JP", L"server.example.jp", 443, true},
      {L"server.example.jp", L"SERVER.EXAMPLE.JP", 443, true},
      {L"example.jp", L"server.example.jp", 443, false},
      {L"*.example.jp", L"server.example.jp", 443, true},
      {L"*.example.jp", L"example.jp", 443, false},
      {L"*example.jp", L"example.jp", 443, true},
      {L"server.*", L"server.example.jp", 443, true},
      {L"10.*", L"10.1.2.3", 443, true},
      {L"10.*", L"110.1.2.3", 443, false},
      {L"<local>", L"intranet", 443, true},
      {L"<local>", L"localhost", 443, true},
      {L"<LOCAL>", L"intranet", 443, true},
      {L"<local>", L"server.example.jp", 443, false},
      {L"server.example.jp:443", L"server.example.jp", 443, true},
      {L"server.example.jp:8443", L"server.example.jp", 443, false},
      {L"server.example.jp:*", L"server.example.jp", 8443, true},
      {L"https://server.example.jp", L"server.example.jp", 443, true},
      {L"http://server.example.jp", L"server.example.jp", 443, false},
      {L"a.corp;server.example.jp", L"server.example.jp", 443, true},
      {L"a.corp  server.example.jp", L"server.example.jp", 443, true},
      {L" ; a.corp ;\tserver.example.jp ; ", L"server.example.jp", 443, true},
      {L";;", L"server.example.jp", 443, false},
      {L"*", L"anything.at.all", 443, true},
  };
  for (const Case& c : cases) {
    // The index comes from pointer arithmetic, which works because c is a reference into the
    // array; a copy would give a meaningless number.
    SCOPED_TRACE(testing::Message() << "bypass list index " << (&c - cases));
    EXPECT_EQ(net::Bypassed(c.bypass, L"https", c.host, c.port), c.bypassed);
  }
}

}  // namespace
