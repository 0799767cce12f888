/*
 * Runs the exchange with a proxy against a scripted request and the real authenticator, checking
 * what is sent, what the user is asked and which error text results. ExchangeThroughRoute sends,
 * passes a proxy's 407 to the authenticator, applies the step to the request and sends again until
 * another status comes or no answer is left. Exchange then turns a status outside 200-299 into its
 * error text. The table uses a new authenticator for each case, while the last two tests share one
 * over three requests to check what a run remembers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "net/HttpClient.h"
#include "net/ProxyExchange.h"

namespace {

using net::AuthScheme;

const std::wstring kProxy = L"proxy.corp.example:8080";
const net::ProxyRoute kThroughProxy{kProxy, net::ProxySource::Static};
// The default route has no proxy and stands for a direct connection.
const net::ProxyRoute kDirect{};

// A request whose first hop is scripted: a proxy that may want credentials,
// then the server's answer.
class ScriptedRequest : public net::ProxiedRequest {
 public:
  // The proxy's 407 offers these until it gets what it takes; nothing: no 407.
  std::optional<net::AuthSchemes> proxyWants;
  bool challengeIsProxys = true;  // false: a 407 whose target is not the proxy
  bool takesLogon = false;        // the logged-on user's own credentials pass
  std::wstring takesUser, takesPassword;
  // What comes once the proxy lets the request through.
  int status = 200;
  bool fromServer = true;  // false: the proxy itself answered the CONNECT
  std::wstring reason = L"OK";

  int sends = 0;
  int logons = 0;
  std::vector<std::wstring> usersSent;

  int Send() override {
    ++sends;
    // The outcome is decided at each send from what was supplied before it, so a logon or
    // credentials take effect with the next Send, as in a real retry.
    current_ = Passes() ? status : 407;
    return current_;
  }
  std::optional<net::AuthSchemes> ProxySchemes() override {
    // Offers schemes just for a 407 that the script marks as the proxy's own. A 407 set through
    // status leaves proxyWants empty and so yields nothing here.
    if (current_ != 407 || !challengeIsProxys || !proxyWants) return std::nullopt;
    return proxyWants;
  }
  void LogOnSilently(AuthScheme) override {
    ++logons;
    // Recorded even when the proxy won't accept it; Passes() decides by takesLogon. This lets a
    // case script a silent logon that is tried and refused.
    loggedOn_ = true;
  }
  void UseCredentials(AuthScheme, const net::ProxyCredentials& credentials) override {
    usersSent.push_back(credentials.user);
    user_ = credentials.user;
    password_ = credentials.password;
  }
  void DropBody() override {}
  std::wstring StatusLine() override {
    // While the proxy still blocks the request, the reason is the proxy's. A 407 that comes from
    // status has passed the proxy and keeps the scripted reason.
    return L"HTTP/1.1 " + std::to_wstring(current_) + L" " +
           (current_ == 407 && !Passes() ? L"Proxy Authentication Required" : reason);
  }
  bool FromServer() override { return Passes() && fromServer; }

 private:
  bool Passes() const {
    if (!proxyWants) return true;
    if (takesLogon && loggedOn_) return true;
    // An empty takesUser means that no typed credentials pass. Without that test, the initially
    // empty user and password would match the empty expectations and the first send would get
    // through.
    return !takesUser.empty() && user_ == takesUser && password_ == takesPassword;
  }
  int current_ = 0;
  bool loggedOn_ = false;
  std::wstring user_, password_;
};

net::AuthSchemes Offer(bool negotiate, bool ntlm, bool basic) {
  net::AuthSchemes s;
  s.negotiate = negotiate;
  s.ntlm = ntlm;
  s.basic = basic;
  return s;
}

// Counts the askings and hands out answers in order. The prompt points back to this object, which
// must therefore outlive the authenticator.
struct Typed {
  std::vector<std::optional<net::ProxyCredentials>> answers;  // past the end: Cancel
  int asked = 0;
  net::ProxyCredentialPrompt Prompt() {
    return [this](const std::wstring&) -> std::optional<net::ProxyCredentials> {
      ++asked;
      if (static_cast<size_t>(asked) > answers.size()) return std::nullopt;
      return answers[asked - 1];
    };
  }
};

struct Outcome {
  int status = 0;
  std::wstring error;  // empty: a status of 200-299
  std::wstring routeText;
};

// Returns status, route text and error text together, so that a case can compare them all. If
// ThrowStatusError returned without throwing, error would stay empty and a case expecting a text
// would fail.
Outcome Exchange(ScriptedRequest& request, const net::ProxyRoute& route,
                 net::ProxyAuthenticator& auth) {
  Outcome outcome;
  outcome.status = net::ExchangeThroughRoute(request, route, auth, outcome.routeText);
  if (outcome.status < 200 || outcome.status > 299) {
    try {
      net::ThrowStatusError(request, route, outcome.status);
    } catch (const net::HttpError& error) {
      outcome.error = error.Message();
      EXPECT_EQ(error.Status(), outcome.status);
    }
  }
  return outcome;
}

// Filled by position, so the order of the fields matters to every row below. The first send counts
// too: a row with one silent logon and one typed answer expects sends to be 3.
struct Case {
  const char* name;
  net::ProxyRoute route;
  std::function<void(ScriptedRequest&)> setUp;
  std::vector<std::optional<net::ProxyCredentials>> typed;
  int status;
  std::wstring error;
  int asked;
  int sends;
  int logons;
  std::wstring routeText;
};

TEST(ProxyExchangeTest, EachAnswerOfTheProxyOrServerGetsItsTreatment) {
  const Case cases[] = {
      {"an origin's 401, direct: never answered",
       kDirect,
       [](ScriptedRequest& r) {
         // proxyWants stays empty, so the first send already reaches the server. The typed answer
         // is there to be left unused: asked must stay 0.
         r.status = 401;
         r.reason = L"Unauthorized";
       },
       {net::ProxyCredentials(L"taro", L"pw")},
       401,
       L"HTTP/1.1 401 Unauthorized",
       0,
       1,
       0,
       L""},
      {"an origin's 401 through the proxy: never answered",
       kThroughProxy,
       [](ScriptedRequest& r) {
         r.status = 401;
         r.reason = L"Unauthorized";
       },
       {net::ProxyCredentials(L"taro", L"pw")},
       401,
       L"HTTP/1.1 401 Unauthorized",
       0,
       1,
       0,
       L""},
      {"a 407 on a direct way is no proxy's: the status line",
       kDirect,
       [](ScriptedRequest& r) {
         r.status = 407;
         r.reason = L"Proxy Authentication Required";
       },
       {net::ProxyCredentials(L"taro", L"pw")},
       407,
       L"HTTP/1.1 407 Proxy Authentication Required",
       0,
       1,
       0,
       L""},
      {"Negotiate: the logged-on user, silently",
       kThroughProxy,
       [](ScriptedRequest& r) {
         // Both schemes are offered and Negotiate is expected to be chosen. The sends are the 407
         // and then the 200 after the logon.
         r.proxyWants = Offer(true, true, false);
         r.takesLogon = true;
       },
       {},
       200,
       L"",
       0,
       2,
       1,
       L", 407 (Negotiate, NTLM): the logged-on user's credentials, Negotiate"},
      {"NTLM refusing the logged-on user: the user is asked once",
       kThroughProxy,
       [](ScriptedRequest& r) {
         // takesLogon stays false, so the silent logon earns a second 407 and the typed answer
         // passes on the third send. The route text gains one entry for each 407.
         r.proxyWants = Offer(false, true, false);
         r.takesUser = L"taro";
         r.takesPassword = L"pw";
       },
       {net::ProxyCredentials(L"taro", L"pw")},
       200,
       L"",
       1,
       3,
       1,
       L", 407 (NTLM): the logged-on user's credentials, NTLM, 407 (NTLM): credentials asked, "
       L"NTLM"},
      {"Basic: asked three times at most, then the text",
       kThroughProxy,
       [](ScriptedRequest& r) {
         // The right password is the fourth answer, which must not be reached: the first send plus
         // three wrong answers make four sends, and the last 407 ends the exchange.
         r.proxyWants = Offer(false, false, true);
         r.takesUser = L"taro";
         r.takesPassword = L"right";
       },
       {net::ProxyCredentials(L"taro", L"a"), net::ProxyCredentials(L"taro", L"b"),
        net::ProxyCredentials(L"taro", L"c"), net::ProxyCredentials(L"taro", L"right")},
       407,
       L"プロキシサーバーの認証に失敗しました。",
       3,
       4,
       0,
       L", 407 (Basic): credentials asked, Basic, 407 (Basic): credentials asked, Basic, "
       L"407 (Basic): credentials asked, Basic, 407 (Basic): not answered"},
      {"Basic cancelled: the text",
       kThroughProxy,
       [](ScriptedRequest& r) {
         r.proxyWants = Offer(false, false, true);
         r.takesUser = L"taro";
         r.takesPassword = L"right";
       },
       {},
       407,
       L"プロキシサーバーの認証に失敗しました。",
       1,
       1,
       0,
       L", 407 (Basic): not answered"},
      {"a 407 whose challenge is not the proxy's: not answered",
       kThroughProxy,
       [](ScriptedRequest& r) {
         // takesUser is empty as well, so the 407 stands. With no schemes reported, the user isn't
         // asked although an answer is ready.
         r.proxyWants = Offer(false, false, true);
         r.challengeIsProxys = false;
       },
       {net::ProxyCredentials(L"taro", L"pw")},
       407,
       L"プロキシサーバーの認証に失敗しました。",
       0,
       1,
       0,
       L", 407 without a scheme to answer"},
      {"the proxy refuses the CONNECT: its text with the status line",
       kThroughProxy,
       [](ScriptedRequest& r) {
         // The request passes without a challenge, but fromServer is false, so the 403 counts as
         // the proxy's and the text names the proxy. The 404 case below leaves fromServer true and
         // expects the bare status line.
         r.status = 403;
         r.reason = L"Forbidden";
         r.fromServer = false;
       },
       {},
       403,
       L"プロキシサーバー proxy.corp.example:8080 が接続を拒否しました（HTTP/1.1 403 Forbidden）。",
       0,
       1,
       0,
       L""},
      {"the server's 404 through the proxy: the status line",
       kThroughProxy,
       [](ScriptedRequest& r) {
         r.status = 404;
         r.reason = L"Not Found";
       },
       {},
       404,
       L"HTTP/1.1 404 Not Found",
       0,
       1,
       0,
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Request, user and authenticator are new for each case, so no kept answer, cancel or count of
    // askings carries over to the next. The user is declared before the authenticator that calls
    // its prompt.
    ScriptedRequest request;
    c.setUp(request);
    Typed user{c.typed};
    net::ProxyAuthenticator auth(user.Prompt());
    const Outcome outcome = Exchange(request, c.route, auth);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(user.asked, c.asked);
    EXPECT_EQ(request.sends, c.sends);
    EXPECT_EQ(request.logons, c.logons);
    EXPECT_EQ(outcome.routeText, c.routeText);
  }
}

TEST(ProxyExchangeTest, AfterCancelLaterRequestsFailWithoutAsking) {
  Typed user;  // Cancel
  net::ProxyAuthenticator auth(user.Prompt());
  for (int i = 0; i < 3; ++i) {
    ScriptedRequest request;
    request.proxyWants = Offer(false, false, true);
    request.takesUser = L"taro";
    request.takesPassword = L"pw";
    user.answers = {net::ProxyCredentials(L"taro", L"pw")};
    // Only the first request meets a user without answers, which is a cancel. The later ones have
    // an answer at hand, and the final count of 1 shows that the prompt wasn't called again.
    if (i == 0) user.answers.clear();
    const Outcome outcome = Exchange(request, kThroughProxy, auth);
    EXPECT_EQ(outcome.error, L"プロキシサーバーの認証に失敗しました。");
    EXPECT_EQ(request.sends, 1);
  }
  EXPECT_EQ(user.asked, 1);
}

TEST(ProxyExchangeTest, AnAcceptedAnswerServesTheRunsLaterRequestsWithoutAsking) {
  Typed user{{net::ProxyCredentials(L"taro", L"pw")}};
  net::ProxyAuthenticator auth(user.Prompt());
  for (int i = 0; i < 3; ++i) {
    // A new request carries no credentials, so the proxy challenges each one and the authenticator
    // has to supply the kept answer. The route text tells the two apart: asked for the first
    // request, kept for the others.
    ScriptedRequest request;
    request.proxyWants = Offer(false, false, true);
    request.takesUser = L"taro";
    request.takesPassword = L"pw";
    const Outcome outcome = Exchange(request, kThroughProxy, auth);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(request.usersSent, std::vector<std::wstring>{L"taro"});
    EXPECT_EQ(outcome.routeText, i == 0 ? L", 407 (Basic): credentials asked, Basic"
                                        : L", 407 (Basic): credentials kept, Basic");
  }
  EXPECT_EQ(user.asked, 1);
}

}  // namespace
