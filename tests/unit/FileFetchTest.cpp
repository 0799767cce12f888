#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "installer/CRuntime.h"
#include "installer/FileFetch.h"
#include "installer/StatusTexts.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kUrl = L"https://download.example.jp/morivane/_Icon/MORIVANE.ico";
const std::wstring kOtherUrl = L"https://download.example.jp/morivane/other.bin";
const std::wstring kDest = paths::kIcon;
const std::wstring kOtherDest = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\other.bin";

class FileFetchTest : public WorkerFixture {
 protected:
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
  EXPECT_EQ(http.requests[1].connectTimeout, 10000);
  EXPECT_EQ(http.requests[1].readTimeout, 60000);
  EXPECT_TRUE(Contains(system.log, L"Close " + kDest));
}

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

TEST_F(FileFetchTest, AnEmptyBodyLeavesAnEmptyFile) {
  http.Serve(kUrl, "");
  EXPECT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);
  ASSERT_TRUE(system.FileExists(kDest));
  EXPECT_EQ(system.Content(kDest), "");
}

TEST_F(FileFetchTest, LargeBodiesArriveWholeInFewWrites) {
  constexpr size_t kMiB = 1024 * 1024;
  struct Case {
    size_t bodySize;
    size_t blockSize;  // what the client hands over at a time
    size_t writes;     // write calls on the file, at most
  };
  const Case cases[] = {
      {3 * kMiB + 17, 16384, 4},        // TLS records
      {kMiB, 4096, 1},                  // exactly one write's worth
      {5 * kMiB + 3, 2 * kMiB + 1, 3},  // blocks larger than a write go straight through
      {kMiB + 1, kMiB - 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bodySize << " bytes in blocks of " << c.blockSize);
    std::string body(c.bodySize, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    http.Serve(kUrl, body);
    http.blockSize = c.blockSize;
    system.log.clear();

    EXPECT_EQ(FetchInto(http, kUrl, kDest), std::nullopt);

    EXPECT_EQ(system.Content(kDest), body);
    const auto writes = std::count(system.log.begin(), system.log.end(), L"Write " + kDest);
    EXPECT_GE(writes, 1);
    EXPECT_LE(static_cast<size_t>(writes), c.writes);
  }
}

struct FailureCase {
  const char* name;
  std::function<void(FakeSystem&, FakeHttpClient&)> arrange;
  std::wstring message;
  size_t gets;  // GET requests that reached the server
  bool opened;  // the destination was created before the failure
};

TEST_F(FileFetchTest, EveryFailureRemovesTheDestinationAndReportsTheMessage) {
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
         h.responses[kUrl] = {200, std::string(9000, 'n'), L"", 5000};
       },
       L"接続が切断されました。", 1, true},
      {"folder missing",
       [](FakeSystem& s, FakeHttpClient& h) {
         s.directories.erase(paths::kInstallRoot);
         h.Serve(kUrl, "new");
       },
       L"指定されたパスが見つかりません。", 0, false},
      {"disk full while writing",
       [](FakeSystem& s, FakeHttpClient& h) {
         h.Serve(kUrl, "new");
         s.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Write"; };
       },
       L"ディスクに十分な空き領域がありません。", 1, true},
      {"data lost when the file is closed",
       [](FakeSystem& s, FakeHttpClient& h) {
         h.Serve(kUrl, "new");
         s.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Close"; };
       },
       L"遅延書き込みデータが失われました。", 1, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem machine;
    machine.directories = {paths::kInstallParent, paths::kInstallRoot};
    machine.AddFile(kDest, "old content");
    FakeHttpClient server;
    c.arrange(machine, server);
    ScopedSystem scope(machine);

    EXPECT_EQ(FetchInto(server, kUrl, kDest), c.message);

    EXPECT_FALSE(machine.FileExists(kDest));
    size_t gets = 0;
    for (const auto& r : server.requests) gets += r.method == L"GET";
    EXPECT_EQ(gets, c.gets);
    // A file that was opened is closed before it is deleted.
    const size_t closed = IndexOf(machine.log, L"Close " + kDest);
    EXPECT_EQ(closed != std::wstring::npos, c.opened);
    if (c.opened) {
      EXPECT_LT(closed, machine.log.size() - 1);
    }
    EXPECT_EQ(machine.log.back(), L"RemoveFile " + kDest);
  }
  os::SetSystem(&system);
}

TEST_F(FileFetchTest, AFileHeldOpenElsewhereKeepsItsContent) {
  system.AddFile(kDest, "old content");
  system.lockedFiles.insert(kDest);
  http.Serve(kUrl, "new");

  const auto error = FetchInto(http, kUrl, kDest);

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, L"プロセスはファイルにアクセスできません。");
  EXPECT_EQ(system.Content(kDest), "old content");
  EXPECT_EQ(http.CountRequests(kUrl), 1u);  // the HEAD only
}

TEST_F(FileFetchTest, AnUnexpectedErrorStillRemovesThePartialFile) {
  http.Serve(kUrl, "new");
  http.onRequest = [](const FakeHttpClient::Request& r) {
    if (r.method == L"GET") throw std::runtime_error("out of resources");
  };
  EXPECT_THROW(FetchInto(http, kUrl, kDest), std::runtime_error);
  EXPECT_FALSE(system.FileExists(kDest));
  EXPECT_LT(IndexOf(system.log, L"Close " + kDest), system.log.size());
}

TEST_F(FileFetchTest, TheWorkersFetchShowsTheErrorInTheRow) {
  AddRows();
  system.AddFile(kDest, "old");

  EXPECT_FALSE(worker->FetchFile(rows::kIcon, kUrl, kDest));
  EXPECT_EQ(Row(L"Icon"), L"HTTP/1.1 404 Not Found");
  EXPECT_FALSE(system.FileExists(kDest));

  http.Serve(kUrl, "icon");
  EXPECT_TRUE(worker->FetchFile(rows::kIcon, kUrl, kDest));
  EXPECT_EQ(Row(L"Icon"), L"HTTP/1.1 404 Not Found");  // success writes nothing
  EXPECT_EQ(system.Content(kDest), "icon");
}

TEST_F(FileFetchTest, AnErrorWithoutMessageKeepsTheRow) {
  AddRows();
  http.onRequest = [](const FakeHttpClient::Request&) { throw net::HttpError(L""); };
  EXPECT_FALSE(worker->FetchFile(rows::kIcon, kUrl, kDest));
  EXPECT_EQ(Row(L"Icon"), status::kFetchFailed);
}

TEST_F(FileFetchTest, TheRowShowsASystemMessageWithoutItsLineBreak) {
  // FormatMessage ends its texts in CR LF; a row shows one line.
  AddRows();
  http.Serve(kUrl, "icon");
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"別のプロセスが使用中のため、プロセスはファイルにアクセスできません。\r\n",
       L"別のプロセスが使用中のため、プロセスはファイルにアクセスできません。"},
      {L"一行目\r\n二行目\n", L"一行目\r\n二行目"},
      {L"\r\n", status::kFetchFailed},
  };
  for (const auto& [message, shown] : cases) {
    http.onRequest = [&message](const FakeHttpClient::Request& r) {
      if (r.method == L"GET") throw os::Error(message, 32);
    };
    EXPECT_FALSE(worker->FetchFile(rows::kIcon, kUrl, kDest));
    EXPECT_EQ(Row(L"Icon"), shown);
    EXPECT_FALSE(system.FileExists(kDest));
  }
}

TEST_F(FileFetchTest, TheRuntimeFetchReportsOnlyItsResult) {
  AddRows();
  CRuntime runtime(http, *worker);
  http.Serve(kUrl, "tool");
  EXPECT_TRUE(runtime.FetchFile(http, kUrl, kDest));
  EXPECT_EQ(system.Content(kDest), "tool");
  EXPECT_FALSE(runtime.FetchFile(http, kOtherUrl, kDest));
  EXPECT_FALSE(system.FileExists(kDest));
  EXPECT_EQ(grid.Strings(), WaitingRows());
}

}  // namespace
