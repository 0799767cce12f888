/*
 * Drives the proxy authenticator directly, with a scripted user in place of a dialog and no
 * network. BeginRequest opens a request, each 407 goes to On407, and the returned step says
 * whether to log on silently, use the credentials then held by the authenticator, or fail. One
 * authenticator stands for one run: the kept answer, the number of askings and a cancel outlast
 * BeginRequest, while a 407 repeated within a request means that the last step was refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/ProxyAuth.h"

namespace {

using net::AuthScheme;
using net::ProxyAuthStep;

// The prompt captures this, so a Prompter must outlive the authenticator using it, and answers may
// be changed after Prompt() was called. The call is recorded before the bounds test: with one
// answer, the first call compares 1 with 1 and returns answers[0], the second compares 2 with 1
// and cancels.
struct Prompter {
  std::vector<std::optional<net::ProxyCredentials>> answers;  // in order; past the end: Cancel
  std::vector<std::wstring> asked;
  net::ProxyCredentialPrompt Prompt() {
    return [this](const std::wstring& proxy) -> std::optional<net::ProxyCredentials> {
      asked.push_back(proxy);
      if (asked.size() > answers.size()) return std::nullopt;
      return answers[asked.size() - 1];
    };
  }
};

net::AuthSchemes BasicOnly() {
  net::AuthSchemes s;
  s.basic = true;
  return s;
}

TEST(ProxyAuthTest, NegotiateAndNtlmAreAnsweredSilentlyOncePerRequest) {
  Prompter user;
  net::ProxyAuthenticator auth(user.Prompt());
  net::AuthSchemes both;
  both.ntlm = true;
  both.negotiate = true;
  auth.BeginRequest();
  ProxyAuthStep step = auth.On407(L"p:8080", both);
  EXPECT_EQ(step.kind, ProxyAuthStep::LogonSilently);
  EXPECT_EQ(step.scheme, AuthScheme::Negotiate);
  // Refused: the logged-on user's credentials are not enough, so the user is asked.
  user.answers = {net::ProxyCredentials(L"taro", L"pw")};
  step = auth.On407(L"p:8080", both);
  EXPECT_EQ(step.kind, ProxyAuthStep::UseCredentials);
  EXPECT_EQ(step.scheme, AuthScheme::Negotiate);
  EXPECT_EQ(user.asked, std::vector<std::wstring>{L"p:8080"});

  net::AuthSchemes ntlm;
  ntlm.ntlm = true;
  // With no prompt to fall back on, the silent logon is the one step available, so the second 407
  // fails.
  net::ProxyAuthenticator other(nullptr);
  other.BeginRequest();
  EXPECT_EQ(other.On407(L"p:8080", ntlm).scheme, AuthScheme::Ntlm);
  EXPECT_EQ(other.On407(L"p:8080", ntlm).kind, ProxyAuthStep::Fail);
}

TEST(ProxyAuthTest, BasicIsAskedAtMostThreeTimesPerRun) {
  Prompter user;
  user.answers = {net::ProxyCredentials(L"a", L"1"), net::ProxyCredentials(L"b", L"2"),
                  net::ProxyCredentials(L"c", L"3"), net::ProxyCredentials(L"d", L"4")};
  net::ProxyAuthenticator auth(user.Prompt());
  auth.BeginRequest();
  for (const wchar_t* name : {L"a", L"b", L"c"}) {
    const ProxyAuthStep step = auth.On407(L"p:8080", BasicOnly());
    ASSERT_EQ(step.kind, ProxyAuthStep::UseCredentials);
    EXPECT_EQ(step.scheme, AuthScheme::Basic);
    EXPECT_EQ(auth.Credentials().user, name);
  }
  // A fourth answer is still waiting in the script, so this failure comes from the authenticator's
  // limit, not from a cancel.
  EXPECT_EQ(auth.On407(L"p:8080", BasicOnly()).kind, ProxyAuthStep::Fail);
  // Later requests of the run are not asked again either.
  auth.BeginRequest();
  EXPECT_EQ(auth.On407(L"p:8080", BasicOnly()).kind, ProxyAuthStep::Fail);
  EXPECT_EQ(user.asked.size(), 3u);
}

TEST(ProxyAuthTest, AnAcceptedAnswerIsReusedByLaterRequestsWithoutAsking) {
  Prompter user;
  user.answers = {net::ProxyCredentials(L"taro", L"pw"), net::ProxyCredentials(L"jiro", L"pw2")};
  net::ProxyAuthenticator auth(user.Prompt());
  auth.BeginRequest();
  ASSERT_EQ(auth.On407(L"p:8080", BasicOnly()).kind, ProxyAuthStep::UseCredentials);
  for (int request = 0; request < 3; ++request) {
    // Needed before the 407: it makes the challenge a new request's first one, which the kept
    // answer may serve, instead of a refusal of that answer.
    auth.BeginRequest();
    const ProxyAuthStep step = auth.On407(L"p:8080", BasicOnly());
    ASSERT_EQ(step.kind, ProxyAuthStep::UseCredentials);
    EXPECT_EQ(auth.Credentials().user, L"taro");
  }
  EXPECT_EQ(user.asked.size(), 1u);
  // The kept answer refused (a changed password): asked again.
  EXPECT_EQ(auth.On407(L"p:8080", BasicOnly()).kind, ProxyAuthStep::UseCredentials);
  EXPECT_EQ(auth.Credentials().user, L"jiro");
  EXPECT_EQ(user.asked.size(), 2u);
}

TEST(ProxyAuthTest, AfterCancelNothingIsAskedAgain) {
  Prompter user;  // no answers: Cancel
  net::ProxyAuthenticator auth(user.Prompt());
  auth.BeginRequest();
  EXPECT_EQ(auth.On407(L"p:8080", BasicOnly()).kind, ProxyAuthStep::Fail);
  // Two answers, because a second call of the prompt would read index 1. An asking would therefore
  // succeed here, and Fail shows that the cancel still holds.
  user.answers = {net::ProxyCredentials(L"a", L"1"), net::ProxyCredentials(L"a", L"1")};
  auth.BeginRequest();
  EXPECT_EQ(auth.On407(L"p:8080", BasicOnly()).kind, ProxyAuthStep::Fail);
  EXPECT_EQ(user.asked.size(), 1u);
}

TEST(ProxyAuthTest, NoSchemeWeCanAnswerFailsWithoutAsking) {
  Prompter user;
  net::ProxyAuthenticator auth(user.Prompt());
  auth.BeginRequest();
  EXPECT_EQ(auth.On407(L"p:8080", net::AuthSchemes{}).kind, ProxyAuthStep::Fail);
  // Tells this failure from a cancel, which would have left one entry.
  EXPECT_TRUE(user.asked.empty());
}

TEST(ProxyAuthTest, Texts) {
  EXPECT_EQ(net::ProxyAuthFailedText(), L"プロキシサーバーの認証に失敗しました。");
  EXPECT_EQ(net::ProxyUnreachableText(L"proxy.corp:8080"),
            L"プロキシサーバー proxy.corp:8080 に接続できませんでした。");
  EXPECT_EQ(net::ProxyRefusedText(L"proxy.corp:8080", L"HTTP/1.1 403 Forbidden"),
            L"プロキシサーバー proxy.corp:8080 が接続を拒否しました（HTTP/1.1 403 Forbidden）。");
}

TEST(ProxyAuthTest, WipedCredentialsAreEmpty) {
  net::ProxyCredentials typed(L"taro", L"secret");
  typed.Wipe();
  EXPECT_TRUE(typed.user.empty());
  EXPECT_TRUE(typed.password.empty());
}

}  // namespace
