/*
 * Runs FetchInto against a fake server whose GET breaks off at chosen offsets, and checks what the
 * following attempt asks for, how long the pauses were and what lies at the final name in the end.
 * Each test starts from the fixture's served body and strong tag, then alters the response, either
 * beforehand or in onRequest while the attempts go on. Attempts are read back from the client's
 * request list and pauses from the system's log, so a looping test has to reset whichever of them
 * it counts.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "installer/download/FileFetch.h"
#include "installer/folders/SafeReplace.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kUrl = L"https://download.example.jp/morivane/_Database/MORIVANE_Database.accdb";
const std::wstring kDest = paths::kDatabase;
const std::wstring kTag = L"\"5f1-927c0\"";
// The expected error texts spell this size out as 600000, and the break offsets in the tests lie
// below it.
constexpr size_t kSize = 600000;

// A plain fill would hide a part written at the wrong offset. Every 997th byte therefore carries a
// value that depends on its position: 244 at offset 997, 237 at 1994.
std::string Body(char fill, size_t size = kSize) {
  std::string body(size, fill);
  for (size_t i = 0; i < body.size(); i += 997) body[i] = static_cast<char>(i % 251);
  return body;
}

class FileFetchResumeTest : public WorkerFixture {
 protected:
  // The folder has to be there first: without it FetchInto gives up before it sends a request.
  FileFetchResumeTest() {
    InstallFolders();
    system.AddFile(kDest, "old database");
    Serve();
  }
  // Looked up on each use, so a handler that runs during a request changes the response that very
  // request gets.
  FakeHttpClient::Response& Server() { return http.responses[kUrl]; }
  // The body under its tag, afresh, no request seen yet.
  void Serve() {
    // Handlers below pick out the second GET as request number 3 (HEAD, GET, GET), which holds
    // only if the count starts from zero.
    http.requests.clear();
    http.Serve(kUrl, Body('a'));
    Server().etag = kTag;
  }
  // The same, the first GET breaking off at 250 000 bytes.
  void ServeBreakingOnce() {
    Serve();
    Server().failAfter = 250000;
    Server().failTimes = 1;
  }

  // Leaves the HEAD out, so gets[0] is the first attempt and gets[i] the i-th one after a break.
  std::vector<FakeHttpClient::Request> Gets() const {
    std::vector<FakeHttpClient::Request> gets;
    for (const auto& r : http.requests)
      if (r.method == L"GET") gets.push_back(r);
    return gets;
  }
  // The pauses taken, in milliseconds, in the order taken.
  uint32_t Slept() const {
    uint32_t slept = 0;
    // "Sleep " is six characters, so the rest of the line is the number. A pause taken as many
    // short polls adds up to the same total as one long sleep.
    for (const std::wstring& line : system.log)
      if (line.rfind(L"Sleep ", 0) == 0) slept += std::stoul(line.substr(6));
    return slept;
  }
  // An empty result means success; otherwise it holds the error text.
  std::optional<std::wstring> Fetch(const StopRequested& stop = {}) {
    return FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination, stop);
  }
};

// Bytes 0 to 249999 are already there, so the second GET starts at 250000. If-Range carries the
// tag, so that the server sends the part only if the file is still the same.
TEST_F(FileFetchResumeTest, ABodyThatBreaksOffIsAskedForFromWhereItBrokeOnTheSameTag) {
  ServeBreakingOnce();
  std::vector<int64_t> progress;
  int begins = 0;
  http.OnWorkBegin = [&](net::WorkMode, int64_t) { ++begins; };
  http.OnWork = [&](net::WorkMode, int64_t received) { progress.push_back(received); };

  EXPECT_EQ(Fetch(), std::nullopt);

  EXPECT_EQ(system.Content(kDest), Body('a'));
  const auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_FALSE(gets[0].range);
  ASSERT_TRUE(gets[1].range);
  EXPECT_EQ(gets[1].range->from, 250000);
  EXPECT_EQ(gets[1].range->ifRange, kTag);
  EXPECT_EQ(Slept(), 1000u);
  // The bar goes on where it was.
  EXPECT_EQ(begins, 1);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Progress counts within the whole body, not within the part: a count restarted at the second
  // GET would break the sorting and end at 350000.
  EXPECT_EQ(progress.back(), static_cast<int64_t>(kSize));
  EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
}

TEST_F(FileFetchResumeTest, EachAttemptGoesOnFromTheBytesReceivedSoFar) {
  // Three breaks, each further into the body; the fourth request completes it.
  int cut = 0;
  http.onRequest = [&](const FakeHttpClient::Request& r) {
    // failAfter counts from the start of the whole body: the GETs stop at 150000, 300000 and
    // 450000, and the fourth runs to the end.
    if (r.method == L"GET") Server().failAfter = ++cut <= 3 ? 150000 * cut : std::string::npos;
  };

  EXPECT_EQ(Fetch(), std::nullopt);

  EXPECT_EQ(system.Content(kDest), Body('a'));
  const auto gets = Gets();
  ASSERT_EQ(gets.size(), 4u);
  for (size_t i = 1; i < gets.size(); ++i) {
    ASSERT_TRUE(gets[i].range);
    EXPECT_EQ(gets[i].range->from, static_cast<int64_t>(150000 * i));
  }
  // The pause doubles after each break.
  EXPECT_EQ(Slept(), 1000u + 2000u + 4000u);
}

// The part received before the break has already reached the temporary (past
// the first megabyte write): the whole body goes over it, not after it.
TEST_F(FileFetchResumeTest, AWholeBodyInsteadOfThePartStartsTheFileOver) {
  // Half of this is 1572872 bytes, more than one full write of 1048576, so the break comes with a
  // megabyte already in the temporary.
  constexpr size_t kLarge = 3 * 1024 * 1024 + 17;
  struct Case {
    const char* name;
    std::function<void()> between;  // what changes on the server after the break
    bool asksRange;
  };
  const Case cases[] = {
      {"the file changed (If-Range fails)",
       [&] {
         Server().body = Body('b', kLarge);
         Server().etag = L"\"5f2-927c0\"";
       },
       true},
      {"the server ignores ranges", [&] { Server().ranges = false; }, true},
      {"no validator: asked for whole", [&] { Server().etag.clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeBreakingOnce();
    Server().body = Body('a', kLarge);
    Server().failAfter = kLarge / 2;
    // The write count taken in the handler must hold this case's writes only.
    system.log.clear();
    bool changed = false;
    size_t writesBeforeTheWholeBody = 0;
    http.onRequest = [&](const FakeHttpClient::Request& r) {
      // Request 3 is the second GET; the change comes as it arrives, after the client has decided
      // whether to ask for a range.
      if (r.method == L"GET" && !changed && http.CountRequests(kUrl) == 3) {
        changed = true;
        writesBeforeTheWholeBody = CountLog(L"Write " + TemporaryFor(kDest));
        c.between();
      }
    };
    // Without a validator the first answer has none either.
    if (!c.asksRange) Server().etag.clear();

    EXPECT_EQ(Fetch(), std::nullopt);

    // Megabytes of body: only whether they match is shown.
    const std::string installed = system.Content(kDest);
    EXPECT_EQ(installed.size(), Server().body.size());
    EXPECT_TRUE(installed == Server().body);
    const auto gets = Gets();
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].range.has_value(), c.asksRange);
    // Guards the test itself: with nothing in the temporary yet, starting over would prove
    // nothing.
    EXPECT_GE(writesBeforeTheWholeBody, 1u) << "the part had reached the temporary";
  }
}

TEST_F(FileFetchResumeTest, AConnectionRefusedOnAnAttemptUsesItUpAndTheNextOneCompletes) {
  ServeBreakingOnce();
  int gets = 0;
  http.onRequest = [&](const FakeHttpClient::Request& r) {
    if (r.method != L"GET") return;
    ++gets;
    // Only the second GET is refused; the third one clears the error again.
    Server().error = gets == 2 ? L"サーバーに接続できませんでした。 (12029)" : L"";
    Server().errorKind = net::FailureKind::Connection;
  };

  EXPECT_EQ(Fetch(), std::nullopt);

  EXPECT_EQ(system.Content(kDest), Body('a'));
  ASSERT_EQ(Gets().size(), 3u);
  // The refused attempt brought no bytes, so the offset stays at 250000, yet it still lengthens
  // the next pause.
  EXPECT_EQ(Gets()[2].range->from, 250000);
  EXPECT_EQ(Slept(), 1000u + 2000u);
}

TEST_F(FileFetchResumeTest, FourBreaksEndInTheCutTextForTheWholeBodyAndKeepTheOldFile) {
  int cut = 0;
  Server().dropAsClose = true;
  http.onRequest = [&](const FakeHttpClient::Request& r) {
    // The four GETs break at 100000, 200000, 300000 and 400000. The error text must count all
    // 400000 bytes received, not the 100000 of the last part.
    if (r.method == L"GET") Server().failAfter = 100000 * ++cut;
  };

  EXPECT_EQ(Fetch(),
            L"サーバーとの接続が途中で切れました（600000 バイト中 400000 バイトを受信）。");

  EXPECT_EQ(Gets().size(), 4u);
  EXPECT_EQ(system.Content(kDest), "old database");
  EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  // 1000 + 2000 + 4000: no pause follows the fourth and last attempt.
  EXPECT_EQ(Slept(), 7000u);
}

TEST_F(FileFetchResumeTest, AnAnswerThatNoAttemptCanChangeEndsTheFetchAtOnce) {
  struct Case {
    const char* name;
    int status;
    net::FailureKind kind;
  };
  const Case cases[] = {
      {"a status", 416, net::FailureKind::Answer},
      {"a refused secure channel", 0, net::FailureKind::Tls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeBreakingOnce();
    http.onRequest = [&](const FakeHttpClient::Request& r) {
      // The first GET still breaks off, so the final answer meets an attempt that is already a
      // repeat.
      if (r.method != L"GET" || http.CountRequests(kUrl) != 3) return;
      if (c.status != 0) Server().status = c.status;
      if (c.kind == net::FailureKind::Tls) {
        Server().error = L"サーバーとの安全な接続 (TLS 1.2) を確立できませんでした。";
        Server().errorKind = c.kind;
      }
    };

    EXPECT_TRUE(Fetch().has_value());

    EXPECT_EQ(Gets().size(), 2u);
    EXPECT_EQ(system.Content(kDest), "old database");
    EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  }
}

// A weak tag does not promise identical bytes, so a part fetched under it cannot be joined to what
// is there.
TEST_F(FileFetchResumeTest, AWeakTagMakesTheNextAttemptStartTheFileOver) {
  ServeBreakingOnce();
  Server().etag = L"W/\"5f1-927c0\"";
  // A date a day older than the answer does not stand in for the weak tag: the second GET still
  // asks for the whole body.
  Server().lastModified = L"Sun, 06 Nov 1994 08:49:37 GMT";
  Server().date = L"Mon, 07 Nov 1994 08:49:37 GMT";

  EXPECT_EQ(Fetch(), std::nullopt);

  EXPECT_EQ(system.Content(kDest), Body('a'));
  const auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_FALSE(gets[1].range);
}

// With no byte received there is nothing to go on from, so the first error is returned without a
// pause.
TEST_F(FileFetchResumeTest, ABodyThatBreaksBeforeItsFirstByteIsNotAskedForAgain) {
  Server().failAfter = 0;

  EXPECT_EQ(Fetch(), L"接続が切断されました。");

  EXPECT_EQ(Gets().size(), 1u);
  EXPECT_EQ(Slept(), 0u);
}

// A stop is looked for at every poll of a pause, its last one too.
TEST_F(FileFetchResumeTest, AStopDuringAPauseEndsTheFetchWithoutAnotherRequest) {
  struct Case {
    const char* name;
    uint32_t stopAt;  // pauses taken in all when the stop comes
    size_t gets;
  };
  // The first pause ends at 1000 ms in all and the second at 1000 + 2000 = 3000, so the last two
  // cases stop just before a further GET would go out.
  const Case cases[] = {
      {"amid the first pause", 300, 1},
      {"in the first pause's last poll", 1000, 1},
      {"in the second pause's last poll", 3000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve();
    // Every attempt breaks at the same offset. The second GET, asked from 250000, adds nothing,
    // which is why all three cases report 250000 bytes.
    Server().failAfter = 250000;
    Server().dropAsClose = true;
    system.log.clear();
    bool stop = false;
    size_t getsAtStop = 0;
    system.onSleep = [&](uint32_t) {
      if (Slept() >= c.stopAt && !stop) {
        stop = true;
        getsAtStop = Gets().size();
      }
    };

    // A stop in a pause returns the text of the break that led to the pause, not a cancelled
    // status.
    EXPECT_EQ(Fetch([&] { return stop; }),
              L"サーバーとの接続が途中で切れました（600000 バイト中 250000 バイトを受信）。");

    EXPECT_EQ(getsAtStop, c.gets);
    EXPECT_EQ(Gets().size(), c.gets);
    // It ends within a poll of the stop, not at the pause's end.
    EXPECT_LE(Slept(), c.stopAt + 50);
    EXPECT_EQ(system.Content(kDest), "old database");
    EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  }
}

// The start is the one asked for, but a body of 600000 bytes ends at offset 599999. The part
// claims to end at 600000 of 600001, so it belongs to another file and is refused with attempts
// still left.
TEST_F(FileFetchResumeTest, APartOtherThanTheOneAskedForIsRefused) {
  ServeBreakingOnce();
  Server().partRange = L"bytes 250000-600000/600001";

  EXPECT_EQ(Fetch(), L"サーバーが求めたものと異なる範囲のデータを返したため、受信を中止しました。");

  EXPECT_EQ(Gets().size(), 2u);
  EXPECT_EQ(system.Content(kDest), "old database");
  EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
}

}  // namespace
