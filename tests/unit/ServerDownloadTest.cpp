/*
 * Runs the download worker against a fake system, a fake HTTP client and scripted message box
 * answers, then checks the file contents, row texts, requests and boxes it leaves behind. A test
 * prepares the machine, queues answers in the order the questions will come, and calls
 * DownloadAppFiles, which handles icon, application and database in that order. The fixture's
 * system, client and worker are shared by the steps of a test, so loops over several cases have to
 * reset or vary that state themselves. One plain test covers the encoding of the account code into
 * the database URL.
 */
#include <gtest/gtest.h>

#include "installer/download/ServerAddress.h"
#include "installer/download/UrlSegment.h"
#include "installer/folders/InstallFolders.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/StatusTexts.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;
using ui::mb::IdNo;
using ui::mb::IdYes;

const std::wstring kBase = std::wstring(kServerAddress) + L"/morivane";
const std::wstring kIconUrl = kBase + L"/_Icon/MORIVANE.ico";
const std::wstring kAppUrl = kBase + L"/_Application/MORIVANE_Aprication.accdb";
// The account code is a folder in this URL only; the icon and application URLs do not contain it.
const std::wstring kDbUrl = kBase + L"/A001/MORIVANE_Database.accdb";
// The name carries the fake clock's starting time, 2026-12-15 09:05:07, so it holds only for tests
// that leave system.now alone.
const std::wstring kBackup =
    L"C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup\\MORIVANE_Database_20261215_090507.accdb";
// With Yes and No shown, the second button is No, so pressing Enter without reading does not
// overwrite anything.
const unsigned kQuestionStyle = ui::mb::YesNo | ui::mb::IconExclamation | ui::mb::DefButton2;
const std::wstring kAppQuestion =
    L"MORIVane Applicationが既に存在しています。\nプログラムの更新をしますか？\n\n";
const std::wstring kDbQuestion1 =
    L"MORIVane Databaseが既に存在しています。\nサーバーのデータで上書きしますか？\n\n"
    L"デモ版から製品版へアップデートする場合は上書きしてください。\n"
    L"上書きした場合は入力したデータは全て失われます。\n";
const std::wstring kDbQuestion2 =
    L"本当に上書きしても宜しいですか？\n\n※バックアップファイルを作成して上書きを実行します。";

class ServerDownloadTest : public WorkerFixture {
 protected:
  // The database is served under A001 only; a run with another code meets a 404 there while the
  // other two files still succeed.
  ServerDownloadTest() {
    AddRows();
    http.Serve(kIconUrl, "icon-new");
    http.Serve(kAppUrl, "app-new");
    http.Serve(kDbUrl, "db-new");
  }
  // The old contents differ from the served "-new" ones, so reading a file afterwards tells
  // whether it was replaced.
  void InstallAll() {
    InstallFolders();
    system.AddFile(paths::kIcon, "icon-old");
    system.AddFile(paths::kApplication, "app-old");
    system.AddFile(paths::kDatabase, "db-old");
  }
};

TEST_F(ServerDownloadTest, AFreshMachineGetsFoldersAndAllThreeFiles) {
  worker->DownloadAppFiles(L"A001");

  EXPECT_TRUE(system.DirectoryExists(paths::kInstallParent));
  EXPECT_TRUE(system.DirectoryExists(paths::kInstallRoot));
  for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
    EXPECT_EQ(History(row), (std::vector<std::wstring>{L"待機", L"ダウンロード中", L"完了"}))
        << row;
  // This row has no part in DownloadAppFiles and must keep its waiting text.
  EXPECT_EQ(Row(L"Runtime"), L"待機");
  EXPECT_EQ(system.Content(paths::kIcon), "icon-new");
  EXPECT_EQ(system.Content(paths::kApplication), "app-new");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-new");
  // Checks the exact order across files: each file's HEAD comes right before its GET, and a file
  // is finished before the next one is asked for.
  std::vector<std::wstring> sent;
  for (const auto& r : http.requests) sent.push_back(r.method + L" " + r.url);
  EXPECT_EQ(sent,
            (std::vector<std::wstring>{L"HEAD " + kIconUrl, L"GET " + kIconUrl, L"HEAD " + kAppUrl,
                                       L"GET " + kAppUrl, L"HEAD " + kDbUrl, L"GET " + kDbUrl}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(allChangesOnUiThread);
}

TEST_F(ServerDownloadTest, AFailedIconStopsTheSequence) {
  http.refuseAll = L"サーバーに接続できません。";
  worker->DownloadAppFiles(L"A001");

  EXPECT_EQ(Row(L"Icon"), L"サーバーに接続できません。");
  EXPECT_EQ(Row(L"Application"), L"待機");
  EXPECT_EQ(Row(L"Database"), L"待機");
  // The single request is the icon's HEAD: once refused, it is followed neither by a GET nor by a
  // request for the other files.
  EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(ServerDownloadTest, AFailedApplicationDoesNotStopTheSequence) {
  http.responses.erase(kAppUrl);
  worker->DownloadAppFiles(L"A001");

  // The whole history is compared because the server's status line is shown only briefly; the copy
  // failure text then replaces it, and the last text alone would hide it.
  EXPECT_EQ(History(L"Application"),
            (std::vector<std::wstring>{L"待機", L"ダウンロード中", L"HTTP/1.1 404 Not Found",
                                       L"コピーに失敗"}));
  EXPECT_EQ(Row(L"Database"), L"完了");
}

TEST_F(ServerDownloadTest, AnUnknownAccountCodeShowsTheServersStatusLine) {
  worker->DownloadAppFiles(L"B999");
  EXPECT_EQ(Row(L"Icon"), L"完了");
  EXPECT_EQ(Row(L"Application"), L"完了");
  EXPECT_EQ(Row(L"Database"), L"HTTP/1.1 404 Not Found");
  EXPECT_FALSE(system.FileExists(paths::kDatabase));
}

TEST_F(ServerDownloadTest, NoToTheQuestionsKeepsEveryInstalledFileWithoutARequest) {
  InstallAll();
  // Two answers are enough for three installed files, since an existing icon is skipped without a
  // question. The first answer goes to the application, the second to the database.
  Answer({IdNo, IdNo});
  worker->DownloadAppFiles(L"A001");

  for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
    EXPECT_EQ(Row(row), L"既にファイルが存在している為、スキップ") << row;
  EXPECT_TRUE(http.requests.empty());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, kAppQuestion);
  EXPECT_EQ(Boxes()[0].caption, L"MORIVane Application 上書き確認");
  EXPECT_EQ(Boxes()[0].flags, kQuestionStyle);
  EXPECT_EQ(Boxes()[1].text, kDbQuestion1);
  EXPECT_EQ(Boxes()[1].caption, L"MORIVane Database 上書き確認");
  EXPECT_EQ(Boxes()[1].flags, kQuestionStyle);
  EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
  // Not even a temporary file may be created when both answers are No.
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
}

TEST_F(ServerDownloadTest, YesReplacesTheApplication) {
  InstallAll();
  Answer({IdYes, IdNo});
  worker->DownloadAppFiles(L"A001");

  EXPECT_EQ(History(L"Application"),
            (std::vector<std::wstring>{L"待機", L"ダウンロード中", L"完了", L"上書き更新"}));
  EXPECT_EQ(system.Content(paths::kApplication), "app-new");
}

TEST_F(ServerDownloadTest, AFailedReplacementOfTheApplicationKeepsTheOldFile) {
  InstallAll();
  http.responses.erase(kAppUrl);
  Answer({IdYes, IdNo});
  worker->DownloadAppFiles(L"A001");

  EXPECT_EQ(Row(L"Application"), L"コピーに失敗");
  EXPECT_EQ(system.Content(paths::kApplication), "app-old");
  EXPECT_EQ(Row(L"Database"), L"既にファイルが存在している為、スキップ");
}

TEST_F(ServerDownloadTest, YesTwiceBacksTheDatabaseUpBeforeReplacingIt) {
  InstallAll();
  // The answers are No for the application, then Yes to both database questions; the second
  // question appears only after a Yes to the first.
  Answer({IdNo, IdYes, IdYes});
  worker->DownloadAppFiles(L"A001");

  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].text, kDbQuestion2);
  EXPECT_EQ(Boxes()[2].caption, L"MORIVane Database 上書き確認");
  EXPECT_EQ(Boxes()[2].flags, kQuestionStyle);
  EXPECT_EQ(system.Content(kBackup), "db-old");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-new");
  EXPECT_EQ(Row(L"Database"), L"完了");
  // The backup is complete before the download of the new database starts.
  const size_t backedUp = IndexOfMoveTo(system.log, kBackup);
  // The backup gets its final name by a move, so the position of that move in the log marks the
  // moment it is complete.
  ASSERT_NE(backedUp, std::wstring::npos);
  EXPECT_LT(backedUp,
            IndexOf(system.log, L"CreateFile " + TemporaryFor(std::wstring(paths::kDatabase))));
}

TEST_F(ServerDownloadTest, NoToTheSecondQuestionMakesNoBackup) {
  InstallAll();
  Answer({IdNo, IdYes, IdNo});
  worker->DownloadAppFiles(L"A001");

  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Row(L"Database"), L"既にファイルが存在している為、スキップ");
  // The backup folder is created only after the second Yes, so backing out here leaves no trace on
  // disk.
  EXPECT_FALSE(system.DirectoryExists(paths::kBackupFolder));
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
  EXPECT_EQ(http.CountRequests(kDbUrl), 0u);
}

TEST_F(ServerDownloadTest, WithoutABackupTheDatabaseIsNotReplaced) {
  const std::vector<std::pair<const char*, std::function<void(FakeSystem&)>>> failures = {
      {"copy refused",
       [](FakeSystem& s) {
         // Returning false refuses the operation. Matching part of the path catches a file in the
         // backup folder under whatever name it is first written, while other files can still be
         // created.
         s.allow = [](const std::wstring& op, const std::wstring& path) {
           return !(op == L"CreateFile" && path.find(L"Buakup") != std::wstring::npos);
         };
       }},
      {"backup of that name exists",
       [](FakeSystem& s) {
         // The folder and a file with the very name the clock will produce are already there, so
         // the backup must give up instead of overwriting the earlier one.
         s.directories.insert(paths::kBackupFolder);
         s.AddFile(kBackup, "earlier backup");
       }},
      {"backup folder cannot be made",
       [](FakeSystem& s) {
         s.allow = [](const std::wstring& op, const std::wstring& path) {
           return !(op == L"CreateFolder" && path == paths::kBackupFolder);
         };
       }},
  };
  for (const auto& [name, arrange] : failures) {
    SCOPED_TRACE(name);
    // Each case gets a machine of its own, so files left by one failure cannot influence the next.
    FakeSystem machine;
    machine.directories = {paths::kInstallParent, paths::kInstallRoot};
    machine.AddFile(paths::kIcon, "icon-old");
    machine.AddFile(paths::kApplication, "app-old");
    machine.AddFile(paths::kDatabase, "db-old");
    arrange(machine);
    // Declared after the machine, so it is destroyed first and the scope never outlives the system
    // it refers to.
    ScopedSystem scope(machine);
    // The client is shared by all cases; without clearing, the database count below would include
    // requests of earlier cases.
    http.requests.clear();
    Answer({IdNo, IdYes, IdYes});

    worker->DownloadAppFiles(L"A001");

    EXPECT_EQ(Row(L"Database"), L"バックアップに失敗したため、上書きを中止");
    EXPECT_EQ(machine.Content(paths::kDatabase), "db-old");
    EXPECT_EQ(http.CountRequests(kDbUrl), 0u);
    // The completion handler would release them; this machine ends here.
    worker->ReleaseInstallFolders();
  }
  // The machines of the loop are gone by now, so the fixture's own system has to be the active one
  // for what follows.
  os::SetSystem(&system);
}

TEST_F(ServerDownloadTest, TheBackupIsNamedByTheLocalTimeZeroPadded) {
  InstallAll();
  // Single-digit values in every field but the year expose missing padding: 2027-1-2 3:4:5 must
  // become 20270102_030405.
  system.now = {2027, 1, 2, 3, 4, 5};
  // BackupDatabase is called directly here, so the folder step that DownloadAppFiles otherwise
  // covers must be done first.
  ASSERT_TRUE(worker->EnsureInstallFolders());
  EXPECT_TRUE(worker->BackupDatabase(paths::kDatabase));
  EXPECT_EQ(system.Content(
                L"C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup\\MORIVANE_Database_20270102_030405.accdb"),
            "db-old");
  EXPECT_FALSE(worker->BackupDatabase(paths::kDatabase));  // never over an earlier one
}

TEST_F(ServerDownloadTest, AStopFoundAtAnItemsStartCancelsIt) {
  worker->Terminate();
  EXPECT_FALSE(worker->DownloadItem(rows::kApplication, kAppUrl, paths::kApplication));
  EXPECT_EQ(Row(L"Application"), L"キャンセル");
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ServerDownloadTest, AStopDuringADownloadEndsItAndTheSequence) {
  // The stop is raised from inside the icon's GET, not its HEAD, so it arrives when the row is
  // already downloading.
  http.onRequest = [this](const FakeHttpClient::Request& r) {
    if (r.method == L"GET" && r.url == kIconUrl) worker->Terminate();
  };
  worker->DownloadAppFiles(L"A001");

  EXPECT_EQ(Row(L"Icon"), L"キャンセル");
  EXPECT_FALSE(system.FileExists(paths::kIcon));
  EXPECT_EQ(Row(L"Application"), L"待機");
  EXPECT_EQ(Row(L"Database"), L"待機");
  EXPECT_EQ(http.CountRequests(kAppUrl), 0u);
}

// A body that broke off is asked for again after a pause; a stop in that
// pause ends the file's fetch at once, with nothing more asked for.
TEST_F(ServerDownloadTest, AStopDuringAPauseBetweenAttemptsAsksNothingMore) {
  // "icon-new" has 8 bytes and the body ends after 4, which gives the two numbers in the row text
  // expected below.
  http.responses[kIconUrl].failAfter = 4;
  http.responses[kIconUrl].dropAsClose = true;
  uint32_t slept = 0;
  // The stop comes during the first sleep, and the requested times are added up. A pause slept in
  // one piece of a second or more would fail the limit below.
  system.onSleep = [&](uint32_t milliseconds) {
    slept += milliseconds;
    worker->Terminate();
  };
  worker->DownloadAppFiles(L"A001");

  EXPECT_LT(slept, 1000u);
  // The row keeps the reason of the broken attempt; the stop in the pause does not turn it into
  // the cancel text.
  EXPECT_EQ(Row(L"Icon"), L"サーバーとの接続が途中で切れました（8 バイト中 4 バイトを受信）。");
  EXPECT_EQ(http.requests.size(), 2u) << "the icon's HEAD and one GET, nothing after the stop";
}

TEST_F(ServerDownloadTest, OnlyTheMissingIconIsFetchedOnASecondRun) {
  InstallAll();
  system.files.erase(paths::kIcon);
  Answer({IdNo, IdNo});
  worker->DownloadAppFiles(L"A001");

  EXPECT_EQ(Row(L"Icon"), L"完了");
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(http.requests.size(), 2u) << "the icon's HEAD and one GET, nothing after the stop";
}

TEST_F(ServerDownloadTest, TheAccountCodeIsOnePathSegmentOfTheDatabaseUrl) {
  InstallFolders();
  system.AddFile(paths::kIcon, "icon");
  system.AddFile(paths::kApplication, "app");
  // One answer suffices: only the application is installed and asked about, and the missing
  // database is requested without a question, which makes it the last request.
  Answer({IdNo});
  worker->DownloadAppFiles(L"../_Application/x?y#z");

  ASSERT_FALSE(http.requests.empty());
  EXPECT_EQ(http.requests.back().url,
            kBase + L"/..%2F_Application%2Fx%3Fy%23z/MORIVANE_Database.accdb");
}

TEST(UrlSegmentTest, EncodesEverythingButUnreservedCharacters) {
  // A segment that is exactly "." or ".." is encoded because it would otherwise mean a folder
  // step, while "..." is an ordinary name. A percent sign is itself encoded, so "%2e" becomes
  // "%252e" and is not taken for a ready-made escape. Other characters go through UTF-8, one
  // escape per byte; the emoji is a surrogate pair where wchar_t has 16 bits and must still give a
  // single four-byte sequence.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"A001", L"A001"},
      {L"az-AZ_09.~", L"az-AZ_09.~"},
      {L"   ", L"%20%20%20"},
      {L"a/b\\c", L"a%2Fb%5Cc"},
      {L"?#%&=+;:@", L"%3F%23%25%26%3D%2B%3B%3A%40"},
      {L"%2e%2e", L"%252e%252e"},
      {L".", L"%2E"},
      {L"..", L"%2E%2E"},
      {L"...", L"..."},
      {L"工事", L"%E5%B7%A5%E4%BA%8B"},
      {L"\U0001F600", L"%F0%9F%98%80"},
      {L"", L""},
  };
  for (const auto& [code, encoded] : cases) EXPECT_EQ(EncodePathSegment(code), encoded) << code;
}

TEST_F(ServerDownloadTest, AFailedDatabaseReplacementKeepsTheDatabaseAndItsBackup) {
  InstallAll();
  const FakeHttpClient::Response failures[] = {
      {404, "", L"", std::string::npos},                      // a mistyped account code
      {500, "", L"", std::string::npos},                      // a server fault
      {200, std::string(9000, 'n'), L"", 4000},               // cut half-way
      {200, std::string(9000, 'n'), L"", 4000, false, true},  // cut, no length
  };
  for (const FakeHttpClient::Response& failure : failures) {
    SCOPED_TRACE(failure.status);
    http.responses[kDbUrl] = failure;
    system.now.second += 1;  // each run's backup has a name of its own
    Answer({IdNo, IdYes, IdYes});
    worker->DownloadAppFiles(L"A001");

    EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
    // The row must end on a failure text: neither success nor a download that seems to be still
    // running.
    EXPECT_NE(Row(L"Database"), L"完了");
    EXPECT_NE(Row(L"Database"), L"ダウンロード中");
    EXPECT_FALSE(system.FileExists(TemporaryFor(paths::kDatabase)));
  }
  // Counts files whose path starts with the backup folder and whose bytes are the old database;
  // each match adds 1. Four failed runs must leave four backups, so a failed replacement does not
  // remove the backup made for it.
  size_t backups = 0;
  for (const auto& [path, bytes] : system.files)
    backups += path.rfind(std::wstring(paths::kBackupFolder) + L"\\", 0) == 0 &&
               std::string(bytes.begin(), bytes.end()) == "db-old";
  EXPECT_EQ(backups, std::size(failures));
}

TEST_F(ServerDownloadTest, TemporariesOfAnInterruptedRunAreRemovedEvenWhenNothingIsFetched) {
  InstallAll();
  // The backup folder exists as well, as it would after a run that got as far as making a backup.
  system.directories.insert(paths::kBackupFolder);
  for (const std::wstring& temporary : InstallTemporaries()) system.AddFile(temporary, "half");
  // Both answers are No and the icon is present, so no download takes place that could clear the
  // leftovers as a side effect.
  Answer({IdNo, IdNo});
  worker->DownloadAppFiles(L"A001");

  for (const std::wstring& temporary : InstallTemporaries())
    EXPECT_FALSE(system.FileExists(temporary));
  EXPECT_TRUE(http.requests.empty());
}

}  // namespace
