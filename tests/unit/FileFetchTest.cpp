/*
 * Fetches files through FetchInto with a scripted HTTP client and a machine held in memory, and
 * checks the returned text, the final name and the calls recorded on both sides. A fetch sends
 * HEAD, then GET, writes the body to a temporary beside the destination, flushes and closes it,
 * and renames it over the final name. The tests break this chain at one point after another. Some
 * go through the worker or CRuntime, which turn the text into a row or a plain result. Logs and
 * request lists grow during a test, so loops that count entries clear them or start on a new
 * machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <tuple>

#include "installer/download/FileFetch.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/StatusTexts.h"
#include "installer/runtime/CRuntime.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kUrl = L"https://download.example.jp/morivane/_Icon/MORIVANE.ico";
const std::wstring kOtherUrl = L"https://download.example.jp/morivane/other.bin";
const std::wstring kDest = paths::kIcon;
const std::wstring kOtherDest = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\other.bin";

class FileFetchTest : public WorkerFixture {
 protected:
  // One test takes the install root away again to see the fetch fail without it.
  FileFetchTest() { InstallFolders(); }
};

TEST_F(FileFetchTest, SendsHeadThenGetAndWritesTheBodyUnderTheFetchTimeouts) {
  const std::string body(10000, 'x');
  http.Serve(kUrl, body);

  EXPECT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);

  EXPECT_EQ(system.Content(kDest), body);
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].method, L"HEAD");
  EXPECT_EQ(http.requests[0].url, kUrl);
  EXPECT_EQ(http.requests[1].method, L"GET");
  EXPECT_EQ(http.requests[1].url, kUrl);
  // Only the GET is held to these values here; a HEAD is checked once an earlier fetch has set
  // them on the same client.
  EXPECT_EQ(http.requests[1].connectTimeout, 10000);
  EXPECT_EQ(http.requests[1].readTimeout, 60000);
}

TEST_F(FileFetchTest, TheBodyReachesTheFinalNameOnlyFlushedClosedAndInOneRename) {
  system.AddFile(kDest, "old content");
  // Three megabytes take several writes, so there is time in which a fetch writing straight to the
  // final name would be caught.
  http.Serve(kUrl, std::string(3 * 1024 * 1024, 'n'));
  const std::wstring temporary = TemporaryFor(kDest);
  // The installed file is untouched for as long as the body arrives.
  bool untouched = true;
  http.onBlock = [&](const FakeHttpClient::Request&, size_t) {
    untouched = untouched && system.Content(kDest) == "old content";
  };

  EXPECT_EQ(FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination), std::nullopt);

  EXPECT_TRUE(untouched);
  EXPECT_EQ(system.Content(kDest), std::string(3 * 1024 * 1024, 'n'));
  EXPECT_FALSE(system.FileExists(temporary));
  // Data still unflushed at the rename could be lost in a power cut, with the old file already
  // gone.
  EXPECT_EQ(system.unflushed.count(kDest), 0u);
  const size_t created = IndexOf(system.log, L"CreateFile " + temporary);
  // Turns a reverse search into the index of the last match: in a log of 5 with the match at index
  // 3, rend minus the iterator is 4, less 1 is 3. With no match the result wraps to a huge value
  // and the comparison with the flush fails.
  const size_t lastWrite =
      system.log.rend() - std::find(system.log.rbegin(), system.log.rend(), L"Write " + temporary) -
      1;
  const size_t flushed = IndexOf(system.log, L"Flush " + temporary);
  const size_t closed = IndexOf(system.log, L"Close " + temporary);
  const size_t moved = IndexOf(system.log, L"Rename " + temporary + L" -> " + kDest);
  EXPECT_LT(created, lastWrite);
  EXPECT_LT(lastWrite, flushed);
  EXPECT_LT(flushed, closed);
  EXPECT_LT(closed, moved);
  // Once the new file has its final name nothing else is done to it, so no later call can fail
  // after the replacement.
  EXPECT_EQ(moved, system.log.size() - 1);
}

TEST_F(FileFetchTest, TheTemporaryLiesBesideTheFinalNameAndIsMarkedOurs) {
  // Before and after the run's random part, which no other user can guess.
  const std::vector<std::tuple<std::wstring, std::wstring, std::wstring>> cases = {
      {L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Database.accdb",
       L"C:\\MORIVANE_KENSETU_A\\KOUJI\\~MORIVANE_Database.accdb.", L"MORIVANE_Database.accdb"},
      {L"AccessProbe.exe", L"~AccessProbe.exe.", L"AccessProbe.exe"},
      {L"C:\\Temp\\AccessRuntime_x64_ja-jp.exe", L"C:\\Temp\\~AccessRuntime_x64_ja-jp.exe.",
       L"AccessRuntime_x64_ja-jp.exe"},
      {L"D:setup.exe", L"D:~setup.exe.", L"setup.exe"},
  };
  // The mark goes before the file name, after the last backslash or colon, so the temporary stays
  // in the same folder or on the same drive, even for a path such as D:setup.exe.
  for (const auto& [finalPath, start, name] : cases) {
    SCOPED_TRACE(finalPath);
    const std::wstring temporary = TemporaryFor(finalPath);
    EXPECT_EQ(temporary.rfind(start, 0), 0u) << temporary;
    EXPECT_TRUE(temporary.ends_with(L".MoriVane.tmp")) << temporary;
    // 13 is the length of ".MoriVane.tmp": a name longer than start and ending together has
    // something between them.
    EXPECT_GT(temporary.size(), start.size() + 13) << temporary;
    // The check takes a bare name. Where the path has no separator, find_last_of gives npos, and
    // npos + 1 is 0, so the whole string is passed.
    EXPECT_TRUE(IsTemporaryOf(temporary.substr(temporary.find_last_of(L"\\:") + 1), name))
        << temporary;
    EXPECT_EQ(TemporaryFor(finalPath), temporary) << "the same name for the whole run";
  }
}

// The client keeps its timeouts between fetches. Requests 0 and 1 belong to the first file, so
// request 2 is the second file's HEAD.
TEST_F(FileFetchTest, TheNextFetchSendsItsHeadUnderTheTimeoutsAlreadySet) {
  http.Serve(kUrl, "a");
  http.Serve(kOtherUrl, "b");
  ASSERT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);
  ASSERT_EQ(FetchInto(http, kOtherUrl, kOtherDest), std::nullopt);

  ASSERT_EQ(http.requests.size(), 4u);
  EXPECT_EQ(http.requests[2].method, L"HEAD");
  EXPECT_EQ(http.requests[2].connectTimeout, 10000);
  EXPECT_EQ(http.requests[2].readTimeout, 60000);
}

// A length of zero is still a length: the file is created and renamed without any content, whereas
// an empty body with no stated length is refused.
TEST_F(FileFetchTest, AnEmptyBodyLeavesAnEmptyFile) {
  http.Serve(kUrl, "");
  EXPECT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);
  ASSERT_TRUE(system.FileExists(kDest));
  EXPECT_EQ(system.Content(kDest), "");
}

TEST_F(FileFetchTest, LargeBodiesArriveWholeInMegabyteWrites) {
  constexpr size_t kMiB = 1024 * 1024;
  // Write size must not depend on how the server cuts the body: small blocks are gathered, and one
  // of 2 MiB + 1 has to be split.
  struct Case {
    size_t bodySize;
    size_t blockSize;  // what the server sends at a time
    size_t flushes;    // on the way, every 16 MiB, and at the end
  };
  const Case cases[] = {
      {3 * kMiB + 17, 16384, 1},  // TLS records
      {kMiB, 4096, 1},            // exactly one write's worth
      {5 * kMiB + 3, 2 * kMiB + 1, 1},
      {kMiB + 1, kMiB - 1, 1},
      {40 * kMiB + 5, 16384, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bodySize << " bytes in blocks of " << c.blockSize);
    std::string body(c.bodySize, '\0');
    // i * 7 alone repeats every 256 bytes and so looks the same in every megabyte. The i / 251
    // term shifts the pattern, so that swapped or repeated writes show.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    http.Serve(kUrl, body);
    http.blockSize = c.blockSize;
    system.log.clear();

    EXPECT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);

    EXPECT_EQ(system.Content(kDest), body);
    // Every write but the last is a full megabyte.
    const auto writes =
        std::count(system.log.begin(), system.log.end(), L"Write " + TemporaryFor(kDest));
    // Rounded up: 3 MiB + 17 gives three full writes and one of 17 bytes, while exactly 1 MiB
    // gives one write and no empty one after it.
    EXPECT_EQ(static_cast<size_t>(writes), (c.bodySize + kMiB - 1) / kMiB);
    const auto flushes =
        std::count(system.log.begin(), system.log.end(), L"Flush " + TemporaryFor(kDest));
    // 40 MiB + 5 is flushed at 16 MiB, at 32 MiB and at the end. The bodies under 16 MiB are
    // flushed only at the end.
    EXPECT_EQ(static_cast<size_t>(flushes), c.flushes);
  }
}

TEST_F(FileFetchTest, AGetWithoutALengthIsHeldAgainstTheHeads) {
  struct Case {
    const char* name;
    // The last two values in each initializer say whether the GET states a length and whether the
    // HEAD does.
    FakeHttpClient::Response response;
    std::optional<std::wstring> error;
  };
  const std::string body(9000, 'b');
  const Case cases[] = {
      {"whole", {200, body, L"", std::string::npos, false, true}, std::nullopt},
      {"cut short",
       {200, body, L"", 5000, false, true},
       L"サーバーとの接続が途中で切れました（9000 バイト中 5000 バイトを受信）。"},
      {"no length anywhere",
       {200, body, L"", std::string::npos, false, false},
       L"サーバーからファイルのサイズが通知されなかったため、ダウンロードを中止しました。"},
      {"an empty body without a length",
       {200, "", L"", std::string::npos, false, false},
       L"サーバーからファイルのサイズが通知されなかったため、ダウンロードを中止しました。"},
      // The GET's own length decides; the client holds the body against it.
      {"only the GET has one", {200, body, L"", std::string::npos, true, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for each case, since a case that succeeds replaces it.
    system.AddFile(kDest, "old content");
    http.responses[kUrl] = c.response;

    // In the cut case the GET states no length, so the 9000 in the text can only come from the
    // HEAD.
    EXPECT_EQ(FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination), c.error);

    EXPECT_EQ(system.Content(kDest), c.error ? "old content" : body);
    EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  }
}

// Without any length the body could only be written until the disk is full:
// it is refused before its first byte, and not asked for again.
TEST_F(FileFetchTest, ABodyThatNoResponseGivesALengthIsRefusedUnwritten) {
  http.responses[kUrl] = {200, std::string(9000, 'b'), L"", std::string::npos, false, false};
  size_t blocks = 0;
  http.onBlock = [&](const FakeHttpClient::Request&, size_t) { ++blocks; };

  EXPECT_TRUE(FetchInto(http, kUrl, kDest).has_value());

  // The refusal comes with the GET's headers, before the first block.
  EXPECT_EQ(blocks, 0u);
  EXPECT_EQ(CountLog(L"Write "), 0u);
  // A HEAD without a length does not end the fetch yet, because the GET may still state one. Hence
  // one HEAD and one GET, and no second attempt.
  EXPECT_EQ(http.CountRequests(kUrl), 2u);
  EXPECT_EQ(CountLog(L"Sleep "), 0u);
  EXPECT_FALSE(system.FileExists(kDest));
}

const std::wstring kTooLarge = L"ファイルが大きすぎるため、ダウンロードを中止しました。";

TEST_F(FileFetchTest, EachDownloadHasItsCapAgainstTheAnnouncedLength) {
  constexpr int64_t kMiB = 1024 * 1024;
  AddRows();
  // The worker's fetches write below the install folders and report in the rows, so both have to
  // exist before the cases run.
  ASSERT_TRUE(worker->EnsureInstallFolders());
  CRuntime runtime(http, worker->Job());
  // The runtime's files go here; a missing folder would fail each fetch before its HEAD and hide
  // the cap.
  system.directories.insert(L"C:\\Run");
  struct Case {
    const char* name;
    int64_t cap;
    std::function<bool()> fetch;  // through the fetch's caller
    const wchar_t* row;           // where its error shows, if anywhere
  };
  // The two runtime cases call the same method with the same URL and differ only in the final
  // name, so the cap follows from that name: 64 MiB for one, 2048 MiB for the other.
  const Case cases[] = {
      {"icon", kMiB, [&] { return worker->FetchFile(rows::kIcon, kUrl, kDest); }, rows::kIcon},
      {"database", 2048 * kMiB,
       [&] { return worker->FetchFile(rows::kDatabase, kUrl, paths::kDatabase); }, rows::kDatabase},
      {"probe tool", 64 * kMiB,
       [&] { return runtime.FetchFile(http, kUrl, L"C:\\Run\\AccessProbe.exe"); }, nullptr},
      {"runtime installer", 2048 * kMiB,
       [&] { return runtime.FetchFile(http, kUrl, L"C:\\Run\\AccessRuntime_x64_ja-jp.exe"); },
       nullptr},
  };
  for (const Case& c : cases) {
    // The cap itself is still allowed and one byte more is not. 2048 MiB is 2147483648, just past
    // what a signed 32-bit number holds, so the lengths are 64-bit.
    for (const int64_t announced : {c.cap, c.cap + 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << announced << " bytes announced");
      http.requests.clear();
      http.Serve(kUrl, "small");
      // Only the announcement is huge; the body stays five bytes, so no case has to move
      // gigabytes.
      http.responses[kUrl].headAnnounces = announced;
      const bool over = announced > c.cap;

      // At the cap the body is asked for (and comes with a length of its own).
      EXPECT_EQ(c.fetch(), !over);

      // Over the cap the HEAD alone settles it and no GET is sent.
      EXPECT_EQ(http.CountRequests(kUrl), over ? 1u : 2u);
      // A successful fetch writes nothing to its row, and the runtime's fetches have none, so only
      // a refused worker fetch has a text to compare.
      if (c.row && over) {
        EXPECT_EQ(Row(c.row), kTooLarge);
      }
    }
  }
}

// What the GET announces and what it brings count as well: a body is cut
// off as soon as it passes the cap, whatever was announced before.
TEST_F(FileFetchTest, ABodyOverItsCapIsRefusedByItsOwnLengthOrByTheBytesThatCame) {
  constexpr int64_t kCap = 64 * 1024;
  // Feeds the sink directly, without the base class's handling of lengths, so the refusal has to
  // come from the sink. An exception from Begin or Commit leaves Get and ends the sending.
  struct Lying : FakeHttpClient {
    std::optional<int64_t> getLength;  // what the GET claims
    net::BodyAnswer Get(const std::wstring& url, net::BodySink& body,
                        const std::optional<net::RangeAsk>&) override {
      requests.push_back({L"GET", url, 0, 0, std::nullopt});
      net::BodyAnswer answer;
      answer.status = 200;
      answer.length = getLength;
      body.Begin(answer);
      // Four times the cap, 256 blocks, is what would be sent if nothing stopped it.
      for (int64_t sent = 0; sent < 4 * kCap; sent += 1024) {
        // Counted before the block is handed over, so the block that is refused counts too: 64
        // blocks fill the 64 KiB exactly and the 65th goes past.
        ++blocks;
        const std::span<uint8_t> room = body.Room();
        // Room may offer less than a block; no more than it offers is filled or committed.
        std::fill_n(room.begin(), std::min<size_t>(room.size(), 1024), uint8_t{'z'});
        body.Commit(std::min<size_t>(room.size(), 1024));
      }
      return answer;
    }
    int blocks = 0;
  };
  struct Case {
    const char* name;
    std::optional<int64_t> head;
    std::optional<int64_t> get;
    int blocks;  // of 1 KiB that the server got to send
  };
  const Case cases[] = {
      {"the GET announces more", std::nullopt, kCap + 1, 0},
      // The GET says the cap, then sends more: cut off past it.
      {"more than the GET announced", std::nullopt, kCap, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lying server;
    // The final false keeps the HEAD from announcing anything, so the cap cannot act before the
    // GET.
    server.responses[kUrl] = {200, "", L"", std::string::npos, true, false};
    server.getLength = c.get;
    system.AddFile(kDest, "old content");

    EXPECT_EQ(FetchInto(server, kUrl, kDest, IfFetchFails::KeepDestination, {}, kCap), kTooLarge);

    // Zero blocks means that a stated length of one byte over the cap is refused in Begin.
    EXPECT_EQ(server.blocks, c.blocks);
    EXPECT_EQ(system.Content(kDest), "old content");
    EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  }
}

TEST_F(FileFetchTest, AStopEndsTheDownloadAsTheNextPartArrives) {
  system.AddFile(kDest, "old content");
  http.Serve(kUrl, std::string(4 * 1024 * 1024, 'n'));
  http.blockSize = 16384;
  std::atomic<bool> stop = false;
  size_t blocksAfterStop = 0;
  http.onBlock = [&](const FakeHttpClient::Request&, size_t offset) {
    // Tested before the flag is set, so the block that raises the stop is not counted, only those
    // that would follow it.
    if (stop) ++blocksAfterStop;
    // 1 MiB is exactly 64 blocks of 16384 bytes, so a block starts at this very offset and the
    // comparison is met.
    if (offset == 1024 * 1024) stop = true;
  };

  EXPECT_EQ(
      FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination, [&] { return stop.load(); }),
      status::kCancelled);

  EXPECT_EQ(blocksAfterStop, 0u);
  // One HEAD and one GET: unlike a broken connection, a stop is not answered with another attempt.
  EXPECT_EQ(http.CountRequests(kUrl), 2u);
  EXPECT_EQ(CountLog(L"Sleep "), 0u);
  EXPECT_EQ(system.Content(kDest), "old content");
  EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
}

TEST_F(FileFetchTest, AStopDuringTheHeadAsksForNoBody) {
  http.Serve(kUrl, "body");
  bool stop = false;
  // Once raised the stop stays raised, as a user's cancel does; here it comes while the HEAD is
  // being answered.
  http.onRequest = [&](const FakeHttpClient::Request& r) { stop = stop || r.method == L"HEAD"; };

  EXPECT_EQ(FetchInto(http, kUrl, kDest, IfFetchFails::RemoveDestination, [&] { return stop; }),
            status::kCancelled);

  EXPECT_EQ(http.CountRequests(kUrl), 1u);
  // The stop is noticed between the two requests, before a temporary exists, so there is nothing
  // to clean up.
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
  EXPECT_FALSE(system.FileExists(kDest));
}

// A first body that goes on past what the HEAD announced is cut off there,
// whether it states no length or a greater one of its own: not a byte beyond
// it reaches the disk.
TEST_F(FileFetchTest, ABodyPastItsAnnouncedLengthIsCutOffThereAndRefused) {
  constexpr int64_t kMiB = 1024 * 1024;
  // Its HEAD announces less than the GET then sends.
  struct Announcing : FakeHttpClient {
    // The base call still records the request; only the announced length is replaced.
    std::optional<int64_t> Head(const std::wstring& url) override {
      FakeHttpClient::Head(url);
      return 2 * kMiB;
    }
  };
  // A greater length in the GET does not lead to a refusal at its headers: in both cases the
  // announced 2 MiB are still received and written first.
  for (const bool getLength : {false, true}) {
    SCOPED_TRACE(getLength ? "the GET states 5 MiB" : "the GET states no length");
    Announcing server;
    server.responses[kUrl] = {200, std::string(5 * kMiB, 'x'), L"", std::string::npos, getLength,
                              true};
    server.blockSize = 16384;
    size_t sentPastTheLength = 0;
    server.onBlock = [&](const FakeHttpClient::Request&, size_t offset) {
      // Adds one for each block that starts at or after the announced end. The first such block is
      // what reveals the excess, so one is allowed.
      sentPastTheLength += static_cast<int64_t>(offset) >= 2 * kMiB;
    };
    system.AddFile(kDest, "old content");
    system.log.clear();

    EXPECT_EQ(FetchInto(server, kUrl, kDest, IfFetchFails::KeepDestination),
              L"サーバーから予告されたサイズ（2097152 バイト）を超えるデータが届いたため、"
              L"受信を中止しました。");

    // (A failure would show megabytes of body.)
    EXPECT_TRUE(system.Content(kDest) == "old content");
    EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
    // Writes are of a megabyte each: two of them hold the announced length.
    EXPECT_EQ(std::count(system.log.begin(), system.log.end(), L"Write " + TemporaryFor(kDest)), 2);
    EXPECT_LE(sentPastTheLength, 1u) << "the body is read no further than one block past it";
  }
}

TEST_F(FileFetchTest, AMissingFolderFailsBeforeAnyRequest) {
  // The folder is looked for before the network is used, so the system's own message is returned
  // and the server hears nothing.
  system.directories.erase(paths::kInstallRoot);
  http.Serve(kUrl, "new");
  EXPECT_EQ(FetchInto(http, kUrl, kDest), L"指定されたパスが見つかりません。");
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
}

struct FailureCase {
  const char* name;
  // Prepares the machine and the server of a single run; both are new for each case and each mode.
  std::function<void(FakeSystem&, FakeHttpClient&)> arrange;
  std::wstring message;
  size_t gets;  // GET requests that reached the server
  bool opened;  // the temporary was created before the failure
};

TEST_F(FileFetchTest, EveryFailureLeavesNoTemporaryAndTheOldFileOrNone) {
  // Builds an arrangement in which the file is served properly and every call of the one named
  // operation fails, so the failure can come only from that step.
  const auto refuse = [](const wchar_t* refused) {
    return [refused](FakeSystem& s, FakeHttpClient& h) {
      h.Serve(kUrl, "new");
      s.allow = [refused](const std::wstring& op, const std::wstring&) { return op != refused; };
    };
  };
  const std::vector<FailureCase> cases = {
      {"HEAD answered 404", [](FakeSystem&, FakeHttpClient&) {}, L"HTTP/1.1 404 Not Found", 0,
       false},
      {"server unreachable",
       [](FakeSystem&, FakeHttpClient& h) { h.refuseAll = L"サーバーに接続できません。"; },
       L"サーバーに接続できません。", 0, false},
      {"redirect is not followed",
       [](FakeSystem&, FakeHttpClient& h) {
         h.responses[kUrl] = {302, "moved", L"", std::string::npos};
       },
       L"HTTP/1.1 302 Error", 0, false},
      {"body cut short",
       [](FakeSystem&, FakeHttpClient& h) {
         // Every GET breaks at 5000 bytes, and without a tag none can go on from there, so all
         // four attempts are used up.
         h.responses[kUrl] = {200, std::string(9000, 'n'), L"", 5000};
       },
       // Without a validator every further attempt starts over and breaks again.
       L"接続が切断されました。", 4, true},
      {"disk full while writing", refuse(L"Write"), L"ディスクに十分な空き領域がありません。", 1,
       true},
      {"flush fails", refuse(L"Flush"), L"デバイスが認識できないコマンドを受け取りました。", 1,
       true},
      {"data lost when the file is closed", refuse(L"Close"), L"遅延書き込みデータが失われました。",
       1, true},
      {"rename refused", refuse(L"Rename"), L"アクセスが拒否されました。", 1, true},
  };
  // The cause must not depend on the mode: both return the same text, and they differ only in
  // whether the old file is still there.
  for (const IfFetchFails ifFails :
       {IfFetchFails::KeepDestination, IfFetchFails::RemoveDestination}) {
    const bool keep = ifFails == IfFetchFails::KeepDestination;
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (keep ? ", keeping" : ", removing"));
      // A machine of its own keeps the log and the refused operation of one case out of the next.
      // The fixture prepared only its own machine, so the folders are set up again here.
      FakeSystem machine;
      machine.directories = {paths::kInstallParent, paths::kInstallRoot};
      machine.AddFile(kDest, "old content");
      FakeHttpClient server;
      c.arrange(machine, server);
      ScopedSystem scope(machine);
      const std::wstring temporary = TemporaryFor(kDest);

      EXPECT_EQ(FetchInto(server, kUrl, kDest, ifFails), c.message);

      EXPECT_FALSE(machine.FileExists(temporary));
      if (keep)
        EXPECT_EQ(machine.Content(kDest), "old content");
      else
        EXPECT_FALSE(machine.FileExists(kDest));
      size_t gets = 0;
      for (const auto& r : server.requests) gets += r.method == L"GET";
      EXPECT_EQ(gets, c.gets);
      // A temporary that was opened is closed before it is deleted.
      const size_t closed = IndexOf(machine.log, L"Close " + temporary);
      // A close is logged exactly when the temporary had been opened, even where the close itself
      // is the call that fails.
      EXPECT_EQ(closed != std::wstring::npos, c.opened);
      if (c.opened) {
        const auto removed =
            std::find(machine.log.rbegin(), machine.log.rend(), L"Remove " + temporary);
        // Windows does not normally delete a file that is still open, so the last removal must
        // come after the close. The reverse iterator is turned into an index as in the rename
        // test.
        EXPECT_LT(closed, static_cast<size_t>(machine.log.rend() - removed - 1));
      }
    }
  }
  // The loop made its own machines the current system, and they are gone by now; the fixture's is
  // made current again.
  os::SetSystem(&system);
}

// The rename onto a held file is denied, and in the removing mode the deletion cannot succeed
// either, so the old content survives both. The second pass relies on the first having left the
// file untouched.
TEST_F(FileFetchTest, AFileHeldOpenElsewhereKeepsItsContent) {
  system.AddFile(kDest, "old content");
  system.lockedFiles.insert(kDest);
  http.Serve(kUrl, "new");

  for (const IfFetchFails ifFails :
       {IfFetchFails::KeepDestination, IfFetchFails::RemoveDestination}) {
    const auto error = FetchInto(http, kUrl, kDest, ifFails);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, L"アクセスが拒否されました。");
    EXPECT_EQ(system.Content(kDest), "old content");
    EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  }
}

// Windows refuses to rename over a read-only file, so the attribute must not stand in the way, and
// the new file must not take it over.
TEST_F(FileFetchTest, AReadOnlyFileIsReplacedByAWritableOne) {
  system.AddFile(kDest, "old content");
  system.readOnlyFiles.insert(kDest);
  http.Serve(kUrl, "new");

  EXPECT_EQ(FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination), std::nullopt);

  EXPECT_EQ(system.Content(kDest), "new");
  EXPECT_EQ(system.readOnlyFiles.count(kDest), 0u);
}

// Whatever was done to the attribute to allow the replacement has to be undone when the rename
// fails.
TEST_F(FileFetchTest, AReadOnlyFileThatCouldNotBeReplacedStaysReadOnly) {
  system.AddFile(kDest, "old content");
  system.readOnlyFiles.insert(kDest);
  system.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Rename"; };
  http.Serve(kUrl, "new");

  EXPECT_EQ(FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination),
            L"アクセスが拒否されました。");

  EXPECT_EQ(system.Content(kDest), "old content");
  EXPECT_EQ(system.readOnlyFiles.count(kDest), 1u);
}

TEST_F(FileFetchTest, ATemporaryLeftByAnEarlierRunMakesWayForTheNewOne) {
  // The name is the same for the whole run, so a file placed here is exactly what the fetch finds
  // in its way.
  const std::wstring temporary = TemporaryFor(kDest);
  system.AddFile(temporary, "half of an earlier download");
  system.readOnlyFiles.insert(temporary);  // as a copy from CD media leaves it
  http.Serve(kUrl, "new");

  EXPECT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);

  EXPECT_EQ(system.Content(kDest), "new");
  EXPECT_FALSE(system.FileExists(temporary));
}

// The failed fetch must not clean up a temporary it did not create: the other run is still writing
// to it.
TEST_F(FileFetchTest, ATemporaryInUseByAnotherRunIsLeftToIt) {
  const std::wstring temporary = TemporaryFor(kDest);
  system.AddFile(kDest, "old content");
  system.AddFile(temporary, "being written");
  system.lockedFiles.insert(temporary);
  http.Serve(kUrl, "new");

  EXPECT_TRUE(FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination).has_value());

  EXPECT_EQ(system.Content(kDest), "old content");
  EXPECT_EQ(system.Content(temporary), "being written");
}

TEST_F(FileFetchTest, AnUnexpectedErrorIsAFailureThatLeavesNothingBehind) {
  system.AddFile(kDest, "old content");
  http.Serve(kUrl, "new");
  // Neither an HTTP nor a system error, and thrown in the middle of the body with the temporary
  // open.
  http.onBlock = [](const FakeHttpClient::Request&, size_t) {
    throw std::runtime_error("out of resources");
  };

  std::optional<std::wstring> error;
  EXPECT_NO_THROW(error = FetchInto(http, kUrl, kDest, IfFetchFails::KeepDestination));

  // An empty text is still a failure; success would be nullopt, which does not compare equal to
  // it.
  EXPECT_EQ(error, std::wstring());
  EXPECT_EQ(system.Content(kDest), "old content");
  EXPECT_FALSE(system.FileExists(TemporaryFor(kDest)));
  // A search without a match gives an index beyond the log, so this holds only if the temporary
  // was closed.
  EXPECT_LT(IndexOf(system.log, L"Close " + TemporaryFor(kDest)), system.log.size());
}

TEST_F(FileFetchTest, TheWorkersFetchShowsTheErrorInTheRowAndKeepsTheOldFile) {
  AddRows();
  ASSERT_TRUE(worker->EnsureInstallFolders());
  system.AddFile(kDest, "old");

  // Nothing is served at the URL yet, so the HEAD is answered with 404 and that text goes into the
  // row.
  EXPECT_FALSE(worker->FetchFile(rows::kIcon, kUrl, kDest));
  EXPECT_EQ(Row(L"Icon"), L"HTTP/1.1 404 Not Found");
  EXPECT_EQ(system.Content(kDest), "old");

  http.Serve(kUrl, "icon");
  EXPECT_TRUE(worker->FetchFile(rows::kIcon, kUrl, kDest));
  EXPECT_EQ(Row(L"Icon"), L"HTTP/1.1 404 Not Found");  // success writes nothing
  EXPECT_EQ(system.Content(kDest), "icon");
}

// With no text to show, the row gets the general failed status instead of an empty value. An HTTP
// error with an empty message and an exception of another kind end the same way.
TEST_F(FileFetchTest, AnErrorWithoutMessageKeepsTheRow) {
  AddRows();
  ASSERT_TRUE(worker->EnsureInstallFolders());
  const std::vector<std::function<void()>> failures = {
      [] { throw net::HttpError(L""); },
      [] { throw std::bad_alloc(); },
  };
  for (const auto& fail : failures) {
    // Throws on every request, so the fetch already ends at its HEAD.
    http.onRequest = [&fail](const FakeHttpClient::Request&) { fail(); };
    EXPECT_FALSE(worker->FetchFile(rows::kIcon, kUrl, kDest));
    EXPECT_EQ(Row(L"Icon"), status::kFetchFailed);
  }
}

TEST_F(FileFetchTest, TheRowShowsASystemMessageWithoutItsLineBreak) {
  // FormatMessage ends its texts in CR LF; a row shows one line.
  AddRows();
  ASSERT_TRUE(worker->EnsureInstallFolders());
  http.Serve(kUrl, "icon");
  // Only line breaks at the end are cut, and those between two lines stay. A message that consists
  // of nothing else counts as empty and gives the general failed status.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"別のプロセスが使用中のため、プロセスはファイルにアクセスできません。\r\n",
       L"別のプロセスが使用中のため、プロセスはファイルにアクセスできません。"},
      {L"一行目\r\n二行目\n", L"一行目\r\n二行目"},
      {L"\r\n", status::kFetchFailed},
  };
  for (const auto& [message, shown] : cases) {
    http.onRequest = [&message](const FakeHttpClient::Request& r) {
      // The HEAD is let through, so the error comes out of the GET, a system error raised inside
      // an HTTP call.
      if (r.method == L"GET") throw os::Error(message, 32);
    };
    EXPECT_FALSE(worker->FetchFile(rows::kIcon, kUrl, kDest));
    EXPECT_EQ(Row(L"Icon"), shown);
    EXPECT_FALSE(system.FileExists(kDest));
  }
}

// Unlike the worker's fetch, a failed one here removes the file at the destination: the "tool"
// from the first call is gone after the second, so an older download cannot be taken for the new
// one.
TEST_F(FileFetchTest, TheRuntimeFetchReportsOnlyItsResult) {
  AddRows();
  CRuntime runtime(http, worker->Job());
  http.Serve(kUrl, "tool");
  EXPECT_TRUE(runtime.FetchFile(http, kUrl, kDest));
  EXPECT_EQ(system.Content(kDest), "tool");
  EXPECT_FALSE(runtime.FetchFile(http, kOtherUrl, kDest));
  EXPECT_FALSE(system.FileExists(kDest));
  // Both calls, the failed one included, leave the rows as they were when added.
  EXPECT_EQ(grid.Strings(), WaitingRows());
}

}  // namespace
