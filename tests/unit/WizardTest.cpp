/*
 * Drives the installer window on a headless UI platform, with fakes standing in for the file
 * system and the HTTP client. The fixture owns the application, a queue of scripted message box
 * answers, and copies of what the controls showed, which stay readable after the window is gone.
 * Tests create the form, click its controls and compare pages, boxes and rows. Installations run
 * on a real worker thread, so the test serves the UI thread with ServeUntil and holds the worker
 * inside a fake's callback where an exact moment matters. Responses and answers must be set up
 * before the click that needs them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "installer/folders/SafeReplace.h"
#include "installer/start/InstallerMain.h"
#include "installer/wizard/TInstallerForm.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;
using ui::mb::IdNo;
using ui::mb::IdYes;

const std::wstring kIconUrl = L"https://download.example.jp/morivane/_Icon/MORIVANE.ico";
const std::wstring kAppUrl =
    L"https://download.example.jp/morivane/_Application/MORIVANE_Aprication.accdb";
const std::wstring kDownloadText =
    L"MORIVaneのデータをダウンロードし、ランタイムをインストールします。";
const std::wstring kMediaText = L"MORIVaneのデータおよびランタイムをインストールします。";
const std::wstring kStartQuestion = L"インストールを開始してよろしいですか？\n";
const std::wstring kCloseQuestion = L"MORIVaneのインストール処理を終了してもよろしいですか？";

class WizardTest : public ::testing::Test {
 protected:
  WizardTest() {
    // Must be installed before Create, because the form gets its client while it is constructed.
    // The form owns the client; http is only a view of it, replaced by the next form's client and
    // dangling once the window is destroyed.
    net::SetHttpClientFactory([this](const net::TlsHandler&) {
      auto client = std::make_unique<FakeHttpClient>();
      http = client.get();
      return client;
    });
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    app->Initialize();
    // Answers are taken in the order in which the boxes appear. With an empty queue the box gets 0
    // instead of blocking the test, and it still counts in Boxes().
    headless->OnMessageBox = [this](const ui::HeadlessPlatform::ShownBox&) {
      if (answers.empty()) return 0;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
  // The application goes first, while the other members are alive: destroying the form may still
  // serve a worker that asks questions and changes rows. Resetting the factory then drops the
  // lambda that holds this fixture's pointer.
  ~WizardTest() override {
    app.reset();
    net::SetHttpClientFactory(nullptr);
  }

  // The watchers copy state out at each change, so a test can read rows and exitShown after
  // Destroy has set form to null. They are attached before anything can start the worker, so its
  // first row is seen too.
  void Create() {
    form = app->CreateForm<TInstallerForm>();
    Watch(*form->Button_Exit, [this](ui::Property) { exitShown = form->Button_Exit->Visible(); });
    Watch(*form->ValueListEditor1, [this](ui::Property) {
      rows = form->ValueListEditor1->Strings();
      // Latches: one change on another thread leaves it false for the rest of the test.
      gridOnUiThread = gridOnUiThread && app->OnUiThread();
    });
  }
  void ToPageTwo() {
    form->RadioButton1->Click();
    form->Button_Next->Click();
  }
  // Assigning to answers discards whatever was queued, leaving one Yes for the start question. The
  // worker's later questions need answers of their own. On return the worker's hand-offs still
  // wait to be served, so callers go on with ServeUntil or Destroy.
  void StartInstallation(const std::wstring& code) {
    ToPageTwo();
    form->Edit_AccountCode->SetText(code);
    answers = {IdYes};
    form->Button_Next->Click();
  }
  void Destroy() {
    // Set before the destruction starts, because a worker held in WaitUntilDestroying is released
    // only by seeing this flag, and the window waits for that worker.
    destroying = true;
    app->DestroyMainForm();
    form = nullptr;
  }
  // On the worker's thread: returns once the window is being destroyed, and
  // so the worker told to stop (the UI thread serves this hand-off in its
  // wait for the worker, or earlier in a loop of the test's).
  void WaitUntilDestroying() {
    // Each pass blocks until the UI thread has run the lambda. The flag is thus read on the thread
    // that writes it, and a plain bool is enough.
    for (bool go = false; !go;) ui::TThread::Synchronize(nullptr, [&] { go = destroying; });
  }
  const std::vector<ui::HeadlessPlatform::ShownBox>& Boxes() const { return headless->Boxes; }

  // Declared before scoped, which refers to it, and therefore destroyed after it.
  FakeSystem system;
  ScopedSystem scoped{system};
  FakeHttpClient* http = nullptr;  // owned by the window
  ui::HeadlessPlatform* headless = nullptr;
  std::unique_ptr<ui::TApplication> app;
  TInstallerForm* form = nullptr;
  std::deque<int> answers;
  bool destroying = false;  // UI thread only
  // Seen through the controls' peers, so they outlive the window.
  bool exitShown = false;
  bool gridOnUiThread = true;
  std::vector<std::wstring> rows;
};

TEST_F(WizardTest, StartsDeclinedOnTheLicencePage) {
  Create();
  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet1.get());
  for (ui::TTabSheet* page : {form->TabSheet1.get(), form->TabSheet2.get(), form->TabSheet3.get()})
    EXPECT_FALSE(page->TabVisible);
  EXPECT_FALSE(form->Button_Next->Enabled());
  EXPECT_TRUE(form->Button_Next->Visible());
  EXPECT_TRUE(form->Button_Cancel->Visible());
  EXPECT_FALSE(form->Button_Exit->Visible());
  EXPECT_TRUE(form->RadioButton2->Checked());
  EXPECT_FALSE(form->RadioButton1->Checked());
  EXPECT_EQ(form->Label_Title->Caption(), L"使用許諾契約書の同意");
  EXPECT_EQ(form->Label_TitleSub->Caption(), L"続行する前に以下の重要な情報をお読みください。");
  EXPECT_EQ(form->Label2->Caption(),
            L"以下の使用許諾契約書をお読みください。\n"
            L"インストールを続行するにはこの契約書に同意する必要があります。");
  // The fake system holds no licence file here, so the memo keeps the text it was designed with.
  EXPECT_EQ(form->Memo_License->Lines(), (std::vector<std::wstring>{L"Memo1"}));
  EXPECT_EQ(form->Label7->Caption(), kDownloadText);
  EXPECT_EQ(form->Caption(), L"MORIVane\u3000セットアップ");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(WizardTest, OnlyTheEditAndTheGridTakeTheFocusOnPagesTwoAndThree) {
  Create();
  // Returns the names in the order of the page's children. Comparing the whole list also fails
  // when a further control becomes a stop.
  const auto stops = [](const ui::TTabSheet& page) {
    std::vector<std::wstring> names;
    for (const ui::TControl* control : page.Children())
      if (control->TabStop()) names.push_back(control->Name());
    return names;
  };
  EXPECT_EQ(stops(*form->TabSheet2), std::vector<std::wstring>{L"Edit_AccountCode"});
  // The progress bar keeps its place in the tab order but is no stop.
  EXPECT_EQ(stops(*form->TabSheet3), std::vector<std::wstring>{L"ValueListEditor1"});
  EXPECT_EQ(form->ProgressBar1->TabOrder(), 1);
}

TEST_F(WizardTest, TheRadioButtonsEnableAndDisableNext) {
  Create();
  form->RadioButton1->Click();
  EXPECT_TRUE(form->Button_Next->Enabled());
  // Clicking one button must also clear the other, although only the click on the second is
  // simulated.
  form->RadioButton2->Click();
  EXPECT_FALSE(form->Button_Next->Enabled());
  EXPECT_FALSE(form->RadioButton1->Checked());
}

TEST_F(WizardTest, NextOnTheLicencePageShowsTheAccountPage) {
  Create();
  ToPageTwo();
  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet2.get());
  EXPECT_EQ(form->Label_Title->Caption(), L"ユーザー情報入力");
  EXPECT_EQ(form->Label_TitleSub->Caption(), L"インストールに必要な情報を入力してください。");
  EXPECT_TRUE(form->Button_Next->Enabled());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(WizardTest, AnEmptyCodeShowsTheErrorBoxAndStartsNothing) {
  Create();
  ToPageTwo();
  form->Button_Next->Click();

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, L"エラー");
  EXPECT_EQ(Boxes()[0].flags, ui::mb::Ok | ui::mb::TopMost);
  EXPECT_FALSE(Boxes()[0].text.empty());
  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet2.get());
  EXPECT_TRUE(form->Button_Next->Visible());
  // Destroying the window waits for a worker if there is one, so the checks below cannot pass
  // merely by running too early.
  Destroy();
  // A started worker would have added rows and run the completion handler.
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(exitShown);
}

TEST_F(WizardTest, NoKeepsTheAccountPageAndNextAsksAgain) {
  Create();
  ToPageTwo();
  form->Edit_AccountCode->SetText(L"A001");
  // One answer for each click: the first No must leave the page in a state from which Next asks
  // again.
  answers = {IdNo, IdNo};
  form->Button_Next->Click();
  form->Button_Next->Click();

  ASSERT_EQ(Boxes().size(), 2u);
  for (const auto& box : Boxes()) {
    EXPECT_EQ(box.text, kStartQuestion);
    EXPECT_EQ(box.caption, L"MORIVaneのインストール");
    // DefButton2 makes No the default, so pressing Enter alone does not start the installation.
    EXPECT_EQ(box.flags, ui::mb::YesNo | ui::mb::DefButton2);
  }
  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet2.get());
  EXPECT_TRUE(form->Button_Next->Visible());
  Destroy();
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(exitShown);
}

TEST_F(WizardTest, ACodeOfSpacesIsHandedOverUnchangedAndTheRunEndsWithFinish) {
  Create();
  http->Serve(kIconUrl, std::string(5000, 'i'));
  http->Serve(kAppUrl, std::string(12000, 'a'));
  // Three spaces are not an empty code: they pass the check, and each becomes %20 in the database
  // address, giving the folder %20%20%20. Nothing is served there, so the database row ends with
  // the 404 while the run itself goes on to its end.
  StartInstallation(L"   ");

  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet3.get());
  EXPECT_EQ(form->Label_Title->Caption(), L"インストール処理");
  EXPECT_EQ(form->Label_TitleSub->Caption(), L"インストール処理を実行しています。");
  EXPECT_FALSE(form->Button_Next->Visible());
  ASSERT_TRUE(headless->ServeUntil([this] { return exitShown; }));

  EXPECT_FALSE(form->Button_Cancel->Visible());
  EXPECT_EQ(http->CountRequests(
                L"https://download.example.jp/morivane/%20%20%20/MORIVANE_Database.accdb"),
            1u);  // the HEAD, answered 404
  EXPECT_EQ(StatusOf(rows, L"Database"), L"HTTP/1.1 404 Not Found");
  EXPECT_TRUE(gridOnUiThread);
}

TEST_F(WizardTest, TheLicenceFileIsDecodedIntoTheMemo) {
  // The cases cover UTF-8 and both byte orders of UTF-16, each with its mark, and plain text
  // without one. CR, LF and CR LF each end a line, and a final break adds no empty line. The
  // UTF-16 strings need explicit lengths, 12 and 10 bytes, because they contain zero bytes. The
  // first is split after its mark since the letter A would otherwise be read as part of the hex
  // escape. An empty file clears the memo.
  const std::vector<std::pair<std::string, std::vector<std::wstring>>> cases = {
      {"\xEF\xBB\xBF第1条\r\n本文\r\n", {L"第1条", L"本文"}},
      {std::string("\xFF\xFE"
                   "A\0\r\0B\0\n\0C\0",
                   12),
       {L"A", L"B", L"C"}},
      {std::string("\xFE\xFF\x75\x32\0\r\0\n\x4E\x59", 10), {L"甲", L"乙"}},
      {"ansi\nline\r", {L"ansi", L"line"}},
      {"", {}},
  };
  for (const auto& [bytes, lines] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    system.AddFile(L"使用許諾契約書.txt", bytes);
    // The licence is read while the form is constructed, so each case needs a new window.
    Create();
    EXPECT_EQ(form->Memo_License->Lines(), lines);
    Destroy();
  }
}

TEST_F(WizardTest, ALicenceBehindALinkOrASecondNameIsNotShown) {
  const std::wstring licence = L"使用許諾契約書.txt";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a link", [&] { system.fileLinks.insert(licence); }},
      {"a second name", [&] { system.secondNames.insert(licence); }},
      {"a folder",
       [&] {
         // The file has to go, so that the folder is the only thing of that name.
         system.files.erase(licence);
         system.directories.insert(licence);
       }},
      // Turned into a link between the look and the open.
      {"a link by the time it is opened",
       [&] {
         // The hook runs as the open is attempted, after any earlier look has found an ordinary
         // file. A check made only beforehand would let this case through.
         system.allow = [&](const std::wstring& op, const std::wstring& path) {
           if (op == L"OpenRead" && path == licence) system.fileLinks.insert(licence);
           return true;
         };
       }},
  };
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    system.AddFile(licence, "\xEF\xBB\xBFsecret of whatever the link leads to\r\n");
    arrange();
    Create();
    EXPECT_EQ(form->Memo_License->Lines(), (std::vector<std::wstring>{L"Memo1"}));
    Destroy();
    // Each case must meet its own obstacle alone. Replacing the hook also drops a lambda that
    // refers to locals of this test.
    system.fileLinks.clear();
    system.secondNames.clear();
    system.directories.erase(licence);
    system.allow = [](const std::wstring&, const std::wstring&) { return true; };
  }
}

TEST_F(WizardTest, ALicenceOverAMegabyteIsCutAfterItsLastWholeLine) {
  // The limit counts bytes of the file, 1048576 including the byte order mark, not characters.
  constexpr size_t kMiB = 1024 * 1024;
  // Lines of 100 characters and a break, then the rest of the file.
  const auto lines = [](size_t count, wchar_t c) {
    return std::vector<std::wstring>(count, std::wstring(100, c));
  };
  std::string utf8 = "\xEF\xBB\xBF";
  while (utf8.size() < kMiB - 50) utf8 += std::string(100, 'a') + "\r\n";
  // Three bytes of mark, then 102 per line. The loop stops at 10280 lines, or 1048563 bytes, 13
  // short of the limit. Four three-byte characters fit into those 13 bytes and the fifth is cut
  // after its first byte.
  const size_t utf8Lines = (utf8.size() - 3) / 102;
  // The limit falls inside a three-byte character of a longer line.
  std::string straddling = utf8;
  while (straddling.size() < kMiB + 10) straddling += "\xE6\x9D\xA1";
  straddling += "\r\nlast\r\n";

  std::string utf16("\xFF\xFE", 2);
  while (utf16.size() < kMiB - 300) {
    for (int i = 0; i < 100; ++i) utf16 += std::string("b\0", 2);
    utf16 += std::string("\n\0", 2);
  }
  // Two bytes of mark, then 101 two-byte units per line: 5190 lines make 1048382 bytes.
  const size_t utf16Lines = (utf16.size() - 2) / 202;
  // 96 more characters bring it to two bytes below the limit. The CR fills those two and the LF
  // lies beyond, so the CR alone must count as the end of the line.
  std::string utf16Over = utf16;
  // A line that the limit cuts in two, CR LF apart.
  while (utf16Over.size() < kMiB - 2) utf16Over += std::string("c\0", 2);
  utf16Over += std::string("\r\0\n\0d\0\n\0", 8);

  std::string exact = utf8;
  // Eleven characters and CR LF fill the file to exactly 1048576 bytes. Nothing may be cut at that
  // size, so this last line is expected too.
  exact.resize(kMiB - 2, 'e');
  exact += "\r\n";
  std::vector<std::wstring> exactLines = lines(utf8Lines, L'a');
  exactLines.push_back(std::wstring(exact.size() - 2 - 3 - utf8Lines * 102, L'e'));

  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> shown;
  } cases[] = {
      {"utf-8, cut inside a character", straddling, lines(utf8Lines, L'a')},
      {"utf-16, cut between CR and LF", utf16Over,
       [&] {
         auto shown = lines(utf16Lines, L'b');
         // Takes off the 8 bytes after the cut line, the mark and the whole lines: 192 bytes are
         // left, or 96 characters.
         shown.push_back(std::wstring((utf16Over.size() - 8 - 2 - utf16Lines * 202) / 2, L'c'));
         return shown;
       }()},
      {"exactly the limit", exact, exactLines},
      {"no line break within the limit", "\xEF\xBB\xBF" + std::string(kMiB, 'x'), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.AddFile(L"使用許諾契約書.txt", c.bytes);
    Create();
    EXPECT_EQ(form->Memo_License->Lines(), c.shown);
    Destroy();
  }
}

TEST_F(WizardTest, AnUnreadableLicenceEndsTheProgramWithTheErrorBox) {
  system.AddFile(L"使用許諾契約書.txt", "text");
  system.lockedFiles.insert(L"使用許諾契約書.txt");

  // The exception leaves the constructor and shows no box by itself. The single box counted below
  // therefore comes from InstallerMain, which creates the form again, reports the failure and
  // returns 0.
  EXPECT_THROW(app->CreateForm<TInstallerForm>(), os::Error);
  EXPECT_EQ(InstallerMain(*app), 0);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, L"プロセスはファイルにアクセスできません。");
  EXPECT_EQ(Boxes()[0].flags, ui::mb::Ok | ui::mb::IconStop);
  // The program must end before it makes any folder.
  EXPECT_EQ(IndexOf(system.log, L"CreateFolder"), std::wstring::npos);
}

TEST_F(WizardTest, ADataFolderShowsTheMediaText) {
  // Has to exist before Create, which chooses between the two texts.
  system.directories.insert(L"Data");
  Create();
  EXPECT_EQ(form->Label7->Caption(), kMediaText);
}

TEST_F(WizardTest, ProgressCountsAreShownInThousands) {
  Create();
  // The division by 1000 cuts towards zero: 999 bytes show as 0, and -1999 as -1 where rounding
  // down would give -2.
  const std::vector<std::pair<int64_t, int>> cases = {
      {2500000, 2500}, {999, 0}, {1000, 1}, {0, 0}, {-1999, -1}};
  for (const auto& [bytes, shown] : cases) {
    // Called directly on the UI thread, so no worker or transfer is needed to check the
    // arithmetic.
    form->IdHTTPWorkBegin(net::WorkMode::Read, bytes);
    EXPECT_EQ(form->ProgressBar1->Max(), shown) << bytes;
    form->IdHTTPWork(net::WorkMode::Read, bytes);
    EXPECT_EQ(form->ProgressBar1->Position(), shown) << bytes;
  }
}

TEST_F(WizardTest, ProgressFromTheWorkerReachesTheBarOnTheUiThread) {
  Create();
  std::vector<int> maxima;
  bool onUiThread = true;
  Watch(*form->ProgressBar1, [&](ui::Property) {
    onUiThread = onUiThread && app->OnUiThread();
    // The watcher also fires when the position moves, so a maximum is noted only when it differs
    // from the last: 5000 bytes give 5, then 12000 give 12.
    if (maxima.empty() || maxima.back() != form->ProgressBar1->Max())
      maxima.push_back(form->ProgressBar1->Max());
  });
  http->Serve(kIconUrl, std::string(5000, 'i'));
  http->Serve(kAppUrl, std::string(12000, 'a'));
  StartInstallation(L"A001");
  ASSERT_TRUE(headless->ServeUntil([this] { return exitShown; }));

  EXPECT_TRUE(onUiThread);
  ASSERT_GE(maxima.size(), 2u);
  EXPECT_EQ(maxima[0], 5);
  EXPECT_EQ(maxima[1], 12);
  EXPECT_EQ(form->ProgressBar1->Position(), 12);  // kept after the transfer
}

TEST_F(WizardTest, FinishEndsWithoutAQuestionWhileCloseStillAsks) {
  Create();
  answers = {IdNo};
  // Answering No must leave the application running; the finish button afterwards ends it with no
  // further box.
  form->Close();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, kCloseQuestion);
  EXPECT_EQ(Boxes()[0].caption, L"確認");
  EXPECT_EQ(Boxes()[0].flags, ui::mb::YesNo | ui::mb::DefButton2);
  EXPECT_FALSE(app->Terminated());

  form->Button_Exit->Click();
  EXPECT_TRUE(app->Terminated());
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(WizardTest, CancelBeforeTheInstallationLeavesNothingBehind) {
  Create();
  ToPageTwo();
  // The one question here is whether to close, as no installation has been started. An empty
  // system log shows that the file system was left alone.
  answers = {IdYes};
  form->Button_Cancel->Click();
  EXPECT_TRUE(app->Terminated());
  Destroy();
  EXPECT_TRUE(system.log.empty());
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(exitShown);
}

TEST_F(WizardTest, ClosingDuringTheInstallationStopsTheWorkerAndPlacesNoShortcut) {
  Create();
  http->Serve(kIconUrl, std::string(5000, 'i'));
  http->Serve(kAppUrl, "app");
  // Written by the worker and polled by the UI thread, hence atomic.
  std::atomic<bool> atGate = false;
  std::vector<std::wstring> requested;  // written by the worker, read after it ended
  http->onRequest = [&](const FakeHttpClient::Request& r) {
    requested.push_back(r.method + L" " + r.url);
    // HEAD requests pass, so the worker is held in its first actual download, the icon's.
    if (r.method != L"GET") return;
    atGate = true;
    // Setting the flag does not by itself rouse the UI thread; the wake makes ServeUntil look at
    // its condition again.
    headless->Wake();
    WaitUntilDestroying();
  };
  StartInstallation(L"A001");
  ASSERT_TRUE(headless->ServeUntil([&] { return atGate.load(); }));

  answers = {IdYes};
  // Confirming only marks the application as terminated. The worker stays held until Destroy.
  form->Button_Cancel->Click();
  EXPECT_EQ(Boxes().back().text, kCloseQuestion);
  EXPECT_TRUE(app->Terminated());
  Destroy();  // stops the worker, serving its hand-offs until it has ended

  // The download under way ended with the stop.
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"Icon=キャンセル", L"Application=待機",
                                             L"Database=待機", L"Runtime=キャンセル"}));
  EXPECT_TRUE(exitShown);  // the completion handler ran, seeing the stop
  // The application's row must still be waiting, so not even its first request may have gone out.
  EXPECT_FALSE(Contains(requested, L"HEAD " + kAppUrl));
  // Looking up the desktop folder is the first trace a shortcut would leave.
  EXPECT_EQ(IndexOf(system.log, L"CommonDesktopFolder"), std::wstring::npos);
}

// A confirmed close ends a download under way as its next part arrives; the
// installed database stays as it was.
TEST_F(WizardTest, ClosingDuringADownloadEndsItAndKeepsTheInstalledFile) {
  for (const wchar_t* name : {paths::kIcon, paths::kApplication}) system.AddFile(name, "installed");
  system.AddFile(paths::kDatabase, "old database");
  Create();
  const std::wstring databaseUrl =
      L"https://download.example.jp/morivane/A001/MORIVANE_Database.accdb";
  http->Serve(databaseUrl, std::string(8 * 1024 * 1024, 'd'));
  // The 8 MiB arrive in 512 blocks. The gate below compares offsets for equality, so the block
  // size must divide 1 MiB: 64 blocks of 16384 bytes reach it exactly.
  http->blockSize = 16384;
  std::atomic<bool> atGate = false;
  std::atomic<int> blocksAfterTheStop = 0;
  std::atomic<int> databaseGets = 0;
  http->onRequest = [&](const FakeHttpClient::Request& r) {
    // Adds 1 for a GET of the database and 0 for anything else. The count is kept here because the
    // fake client is destroyed with the window.
    databaseGets += r.method == L"GET" && r.url == databaseUrl;
  };
  http->onBlock = [&](const FakeHttpClient::Request&, size_t offset) {
    // The flag is still false when the gate's own block arrives, so only blocks delivered after it
    // are counted.
    if (atGate) ++blocksAfterTheStop;
    if (offset != 1024 * 1024) return;
    atGate = true;
    headless->Wake();
    WaitUntilDestroying();
  };
  ToPageTwo();
  form->Edit_AccountCode->SetText(L"A001");
  // Start; keep the application; replace the database, twice asked.
  answers = {IdYes, IdNo, IdYes, IdYes};
  form->Button_Next->Click();
  ASSERT_TRUE(headless->ServeUntil([&] { return atGate.load(); }));

  answers = {IdYes};
  form->Button_Cancel->Click();
  Destroy();

  EXPECT_EQ(blocksAfterTheStop, 0);
  EXPECT_EQ(StatusOf(rows, L"Database"), L"キャンセル");
  EXPECT_EQ(StatusOf(rows, L"Runtime"), L"キャンセル");
  EXPECT_EQ(system.Content(paths::kDatabase), "old database");
  // The partial download went to a temporary file, which must be removed as well.
  EXPECT_FALSE(system.FileExists(TemporaryFor(paths::kDatabase)));
  EXPECT_EQ(databaseGets, 1);  // (http went with the window)
}

TEST_F(WizardTest, AfterTheCloseIsConfirmedTheWindowStaysInSightAndAsksNothingMore) {
  Create();
  form->SetVisible(true);  // as the message loop shows it
  answers = {IdYes};
  form->Button_Cancel->Click();
  ASSERT_TRUE(app->Terminated());
  EXPECT_TRUE(form->Visible());
  // Disabled but visible: the user sees that the program is still ending and cannot operate it.
  EXPECT_FALSE(form->Enabled());
  form->Close();  // the title bar's close button meanwhile
  EXPECT_EQ(Boxes().size(), 1u);
}

// The worker looks at the installed database only once the user has confirmed
// closing: its question comes while the window waits for the worker, and the
// user's answer counts.
TEST_F(WizardTest, AQuestionAskedWhileTheWindowWaitsForTheWorkerIsShownAndAnswered) {
  // With the folders and all three files in place, the worker passes over the icon without a
  // question and asks about the application first.
  system.directories = {paths::kInstallParent, paths::kInstallRoot};
  for (const wchar_t* path : {paths::kIcon, paths::kApplication, paths::kDatabase})
    system.AddFile(path, "old");
  std::atomic<bool> atGate = false;
  // Runs on the worker's thread and holds it just before the database question until closing is
  // confirmed. It polls an application flag instead of using a hand-off, so the worker comes on by
  // itself and asks its question while Destroy is waiting.
  system.onFileExists = [&](const std::wstring& path) {
    if (path != paths::kDatabase) return;
    atGate = true;
    headless->Wake();
    while (!app->Terminated()) std::this_thread::yield();
  };
  Create();
  ToPageTwo();
  form->Edit_AccountCode->SetText(L"A001");
  // The second answer is used up inside ServeUntil, where the UI thread serves the worker's
  // question.
  answers = {IdYes, IdNo};  // the start, the application question
  form->Button_Next->Click();
  ASSERT_TRUE(headless->ServeUntil([&] { return atGate.load(); }));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].caption, L"MORIVane Application 上書き確認");

  answers = {IdYes, IdNo};  // the close, the database question
  form->Button_Cancel->Click();
  ASSERT_TRUE(app->Terminated());
  // Boxes are owned by the main form: it must still be that while it waits.
  const ui::TForm* const window = form;
  std::vector<const ui::TForm*> owners;
  const auto respond = headless->OnMessageBox;
  // Wraps the scripted responder, which still takes the queued No. Only boxes shown during Destroy
  // are recorded, so one entry proves both the moment of the question and its owner.
  headless->OnMessageBox = [&](const ui::HeadlessPlatform::ShownBox& box) {
    owners.push_back(app->MainForm());
    return respond(box);
  };
  Destroy();
  EXPECT_EQ(owners, std::vector<const ui::TForm*>{window});

  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[2].text, kCloseQuestion);
  EXPECT_EQ(Boxes()[3].caption, L"MORIVane Database 上書き確認");
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"Icon=既にファイルが存在している為、スキップ",
                                             L"Application=既にファイルが存在している為、スキップ",
                                             L"Database=既にファイルが存在している為、スキップ",
                                             L"Runtime=キャンセル"}));
  EXPECT_EQ(system.Content(paths::kDatabase), "old");
  EXPECT_EQ(IndexOf(system.log, L"CommonDesktopFolder"), std::wstring::npos);
}

}  // namespace
