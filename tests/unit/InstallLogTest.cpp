// The installation log: its lines, and that it never changes the installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "installer/log/InstallLog.h"
#include "installer/wizard/TInstallerForm.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/fakes/FakeShellLinks.h"
#include "tests/unit/InstallerFixture.h"
#include "tests/unit/RuntimeFixture.h"

namespace {

using namespace testing_support;
using ui::mb::IdNo;
using ui::mb::IdYes;

const os::LocalTime kTime{2026, 1, 5, 7, 8, 9};

TEST(InstallLogFormatTest, AStepIsOneStampedLine) {
  EXPECT_EQ(install_log::StepLine(kTime, L"row Icon: 完了"), L"2026-01-05 07:08:09 row Icon: 完了");
  EXPECT_EQ(install_log::StepLine({987, 12, 31, 23, 59, 0}, L"x"), L"0987-12-31 23:59:00 x");
  // A system message's line breaks do not start lines of their own.
  EXPECT_EQ(install_log::StepLine(kTime, L"start a: 指定されたファイルが見つかりません。\r\n"),
            L"2026-01-05 07:08:09 start a: 指定されたファイルが見つかりません。");
  EXPECT_EQ(install_log::OneLine(L" a\r\nb\tc\x7F "), L"a  b c");
}

TEST(InstallLogFormatTest, TheHeaderTellsTheRun) {
  struct Case {
    install_log::RunFacts facts;
    std::wstring line;
  };
  const Case cases[] = {
      {{L"1.0.0.4", L"10.0.19045", os::kArchitectureAmd64, 32, false, L"https://dl.example.jp"},
       L"=== 2026-01-05 07:08:09 MoriVaneInstaller 1.0.0.4, Windows 10.0.19045 64-bit (x64), "
       L"program 32-bit, server mode https://dl.example.jp"},
      {{L"1.0.0.4", L"6.1.7601", os::kArchitectureIntel, 32, true, L"E:\\Data"},
       L"=== 2026-01-05 07:08:09 MoriVaneInstaller 1.0.0.4, Windows 6.1.7601 32-bit (x86), "
       L"program 32-bit, media mode E:\\Data"},
      {{L"1.0.0.4", L"", os::kArchitectureArm64, 64, false, L"https://dl.example.jp"},
       L"=== 2026-01-05 07:08:09 MoriVaneInstaller 1.0.0.4, Windows (version unknown) 64-bit "
       L"(ARM64), program 64-bit, server mode https://dl.example.jp"},
  };
  for (const Case& c : cases) EXPECT_EQ(install_log::HeaderLine(kTime, c.facts), c.line);
}

TEST(InstallLogFormatTest, UrlsAreLoggedWithoutAnythingSecret) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"https://dl.example.jp/morivane/A001/MORIVANE_Database.accdb",
       L"https://dl.example.jp/morivane/A001/MORIVANE_Database.accdb"},
      {L"https://user:secret@dl.example.jp:8443/a/b?token=s3cret#part",
       L"https://dl.example.jp:8443/a/b"},
      {L"https://a@b@dl.example.jp/x", L"https://dl.example.jp/x"},
      {L"https://dl.example.jp/mail@x/y?q", L"https://dl.example.jp/mail@x/y"},
      {L"https://dl.example.jp#only", L"https://dl.example.jp"},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(install_log::UrlForLog(url), logged) << url;
}

TEST(InstallLogFormatTest, TheRunsHeaderComesFromTheMachine) {
  FakeSystem system;
  ScopedSystem scoped(system);
  FakeLogSink log;
  ScopedLogSink scopedLog(log);
  install_log::RunStarted();
  system.directories.insert(L"Data");
  system.windowsVersion = L"";
  system.architecture = os::kArchitectureIntel;
  install_log::RunStarted();
  const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
  EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{
                             L"=== 2026-12-15 09:05:07 MoriVaneInstaller 1.0.0.4, Windows "
                             L"10.0.19045 64-bit (x64), program " +
                                 bits + L"-bit, server mode " + MORIVANE_SERVER,
                             L"=== 2026-12-15 09:05:07 MoriVaneInstaller 1.0.0.4, Windows "
                             L"(version unknown) 32-bit (x86), program " +
                                 bits + L"-bit, media mode C:\\Setup\\Data"}));
}

// --- whole runs through the wizard -------------------------------------------------------------

const std::wstring kBase = std::wstring(MORIVANE_SERVER) + L"/morivane";
const std::wstring kSkipped = L"既にファイルが存在している為、スキップ";

enum class Sink { None, Working, Failing };

class InstallLogRunTest : public ::testing::Test {
 protected:
  InstallLogRunTest() {
    net::SetHttpClientFactory([this](const net::TlsHandler&) {
      auto client = std::make_unique<FakeHttpClient>();
      http = client.get();
      return client;
    });
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    app->Initialize();
    headless->OnMessageBox = [this](const ui::HeadlessPlatform::ShownBox&) {
      if (answers.empty()) return 0;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    // The registry route with Access present keeps the runtime stage short.
    system.architecture = os::kArchitectureIntel;
    system.registryKeys.insert(L"Software\\Microsoft\\Office\\16.0\\Access");
  }
  ~InstallLogRunTest() override {
    app.reset();
    net::SetHttpClientFactory(nullptr);
    os::SetLogSink(nullptr);
  }

  void UseSink(Sink sink) {
    log.fail = sink == Sink::Failing;
    os::SetLogSink(sink == Sink::None ? nullptr : &log);
  }
  void ServeAll() {
    http->Serve(kBase + L"/_Icon/MORIVANE.ico", "icon");
    http->Serve(kBase + L"/_Application/MORIVANE_Aprication.accdb", "application");
    http->Serve(kBase + L"/A001/MORIVANE_Database.accdb", "database");
  }
  // Walks the wizard to the end of the job (the answers after the start's
  // Yes are the overwrite questions') and returns the rows.
  std::vector<std::wstring> Install(std::initializer_list<int> questionAnswers) {
    form = app->CreateForm<TInstallerForm>();
    if (!system.directories.count(L"Data")) ServeAll();
    if (changeServer) changeServer(*http);
    form->RadioButton1->Click();
    form->Button_Next->Click();
    form->Edit_AccountCode->SetText(L"A001");
    answers = {IdYes};
    answers.insert(answers.end(), questionAnswers);
    form->Button_Next->Click();
    EXPECT_TRUE(headless->ServeUntil([this] { return form->Button_Exit->Visible(); }));
    std::vector<std::wstring> rows = form->ValueListEditor1->Strings();
    app->DestroyMainForm();
    return rows;
  }
  // The step lines, the time each request took left out.
  std::vector<std::wstring> Steps() const {
    std::vector<std::wstring> lines = log.Lines();
    for (std::wstring& line : lines) {
      const size_t open = line.rfind(L" (");
      if (open == std::wstring::npos || !line.ends_with(L" ms)")) continue;
      const std::wstring number = line.substr(open + 2, line.size() - open - 6);
      if (!number.empty() && std::all_of(number.begin(), number.end(), iswdigit))
        line.replace(open + 2, number.size() + 3, L"ms");
    }
    return lines;
  }
  void InstallOldFiles() {
    system.directories.insert(paths::kInstallParent);
    system.directories.insert(paths::kInstallRoot);
    for (const wchar_t* path : {paths::kIcon, paths::kApplication, paths::kDatabase})
      system.AddFile(path, "old");
  }
  void PutMedia() {
    system.directories.insert(L"Data");
    system.directories.insert(L"Data\\A001");
    system.AddFile(L"Data\\MORIVANE.ico", "icon");
    system.AddFile(L"Data\\A001\\MORIVANE_Aprication.accdb", "application");
    system.AddFile(L"Data\\A001\\MORIVANE_Database.accdb", "database");
  }

  FakeSystem system;
  ScopedSystem scoped{system};
  FakeShellLinks shellLinks;
  ScopedShellLinks scopedLinks{shellLinks};
  FakeLogSink log;
  FakeHttpClient* http = nullptr;  // owned by the window
  ui::HeadlessPlatform* headless = nullptr;
  std::unique_ptr<ui::TApplication> app;
  TInstallerForm* form = nullptr;
  std::deque<int> answers;
  std::function<void(FakeHttpClient&)> changeServer;
};

TEST_F(InstallLogRunTest, AServerInstallationLogsEveryRequestRowAndQuestion) {
  UseSink(Sink::Working);
  Install({});
  const std::wstring icon = kBase + L"/_Icon/MORIVANE.ico";
  const std::wstring application = kBase + L"/_Application/MORIVANE_Aprication.accdb";
  const std::wstring database = kBase + L"/A001/MORIVANE_Database.accdb";
  EXPECT_EQ(Steps(), (std::vector<std::wstring>{
                         L"question \"MORIVaneのインストール\": Yes",
                         L"job: server mode, account code A001",
                         L"folder C:\\MORIVANE_KENSETU_A: created",
                         L"folder C:\\MORIVANE_KENSETU_A\\KOUJI: created",
                         L"row Icon: ダウンロード中",
                         L"HEAD " + icon + L": 200 (ms)",
                         L"GET " + icon + L": 200, 4 bytes (ms)",
                         L"row Icon: 完了",
                         L"row Application: ダウンロード中",
                         L"HEAD " + application + L": 200 (ms)",
                         L"GET " + application + L": 200, 11 bytes (ms)",
                         L"row Application: 完了",
                         L"row Database: ダウンロード中",
                         L"HEAD " + database + L": 200 (ms)",
                         L"GET " + database + L": 200, 8 bytes (ms)",
                         L"row Database: 完了",
                         L"row Runtime: ダウンロード準備中",
                         L"registry: HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Office\\16.0\\Access "
                         L"found",
                         L"row Runtime: 既にインストールされている。",
                         L"job ended",
                         L"shortcut C:\\Users\\Public\\Desktop\\工事台帳作成システム【MORIVane】."
                         L"lnk: created",
                     }));
  EXPECT_EQ(log.text.find("\r\n"), log.text.find('\n') - 1);  // Windows line ends
}

TEST_F(InstallLogRunTest, AFailedRequestIsLoggedWithItsStatusLineOrError) {
  UseSink(Sink::Working);
  changeServer = [](FakeHttpClient& server) {
    server.responses.erase(kBase + L"/A001/MORIVANE_Database.accdb");
    server.responses[kBase + L"/_Application/MORIVANE_Aprication.accdb"].failAfter = 5;
  };
  Install({});
  const std::vector<std::wstring> steps = Steps();
  EXPECT_TRUE(Contains(steps, L"GET " + kBase +
                                  L"/_Application/MORIVANE_Aprication.accdb: error: "
                                  L"接続が切断されました。, 5 bytes (ms)"));
  EXPECT_TRUE(Contains(
      steps, L"HEAD " + kBase + L"/A001/MORIVANE_Database.accdb: HTTP/1.1 404 Not Found (ms)"));
}

TEST_F(InstallLogRunTest, AMediaRunLogsCopiesQuestionsAndTheBackup) {
  UseSink(Sink::Working);
  PutMedia();
  InstallOldFiles();
  Install({IdYes, IdYes, IdYes});
  const std::wstring backup =
      L"C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup\\MORIVANE_Database_20261215_090507.accdb";
  const std::vector<std::wstring> expected = {
      L"job: media mode, account code A001",
      L"folder C:\\MORIVANE_KENSETU_A: taken over",
      L"folder C:\\MORIVANE_KENSETU_A\\KOUJI: taken over",
      L"row Icon: コピー中",
      L"row Icon: " + kSkipped,
      L"row Application: コピー中",
      L"question \"MORIVane Application 上書き確認\": Yes",
      L"copy Data\\A001\\MORIVANE_Aprication.accdb -> "
      L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Aprication.accdb: done",
      L"row Application: 上書き更新",
      L"row Database: コピー中",
      L"question \"MORIVane Database 上書き確認\": Yes",
      L"question \"MORIVane Database 上書き確認\": Yes",
      L"folder C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup: created",
      L"backup " + backup + L": done",
      L"copy Data\\A001\\MORIVANE_Database.accdb -> "
      L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Database.accdb: done",
      L"row Database: 完了",
      L"row Runtime: 準備中",
  };
  const std::vector<std::wstring> steps = Steps();
  const auto first = std::find(steps.begin(), steps.end(), expected.front());
  ASSERT_NE(first, steps.end());
  EXPECT_EQ(
      std::vector<std::wstring>(
          first, first + std::min<std::ptrdiff_t>(steps.end() - first,
                                                  static_cast<std::ptrdiff_t>(expected.size()))),
      expected);
}

// Without a log, with one, and with one that takes nothing: the same rows,
// files and questions.
TEST_F(InstallLogRunTest, TheLogNeverChangesTheInstallation) {
  PutMedia();
  InstallOldFiles();
  std::vector<std::vector<std::wstring>> rows;
  std::vector<std::map<std::wstring, std::vector<uint8_t>>> files;
  std::vector<size_t> boxes;
  std::vector<int> appends;
  for (const Sink sink : {Sink::None, Sink::Working, Sink::Failing}) {
    UseSink(sink);
    const int appendsBefore = log.appends;
    const auto before = system.files;
    rows.push_back(Install({IdNo, IdYes, IdYes}));
    files.push_back(system.files);
    boxes.push_back(headless->Boxes.size());
    appends.push_back(log.appends - appendsBefore);
    system.files = before;
    headless->Boxes.clear();
  }
  EXPECT_EQ(rows[1], rows[0]);
  EXPECT_EQ(rows[2], rows[0]);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
  EXPECT_EQ(boxes, (std::vector<size_t>{4, 4, 4}));
  EXPECT_EQ(appends[0], 0);
  EXPECT_GT(appends[1], 10);
  EXPECT_EQ(appends[2], appends[1]);  // offered every line, took none
}

// --- the runtime stage
// ----------------------------------------------------------------------------

class InstallLogRuntimeTest : public runtime_test::RuntimeTest {
 protected:
  FakeLogSink log;
  ScopedLogSink scopedLog{log};
};

TEST_F(InstallLogRuntimeTest, ExitCodesAndSignaturesAreLoggedAndNothingElseReadsThem) {
  using namespace runtime_test;
  ServeAll();
  installingFiles.insert(kX64);
  installerExitCode = 3010;  // "restart required": still the presence check decides
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();

  EXPECT_EQ(Row(), L"完了");
  const std::vector<std::wstring> steps = log.Lines();
  EXPECT_TRUE(
      Contains(steps, L"signature " + kProbe + L": verified, signer \"Microsoft Corporation\""));
  EXPECT_TRUE(Contains(steps, L"signature " + kRunFolder + L"\\" + kX64 +
                                  L": verified, signer \"Microsoft Corporation\""));
  EXPECT_TRUE(Contains(steps, L"run " + kRunFolder + L"\\" + kX64 + L" /quiet: exit code 3010"));
  EXPECT_TRUE(Contains(steps, L"probe result: 1 line(s), first \"true\""));
}

TEST_F(InstallLogRuntimeTest, AProgramOfAnotherPublisherIsLoggedWithItsSigner) {
  using namespace runtime_test;
  ServeAll();
  system.signers[kRunFolder + L"\\" + kX64] = L"Contoso Ltd";
  MarkUnsigned(kProbe);
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();

  const std::vector<std::wstring> steps = log.Lines();
  EXPECT_TRUE(
      Contains(steps, L"signature " + kRunFolder + L"\\" + kX64 +
                          L": verified, signer \"Contoso Ltd\", not the expected publisher"));
  EXPECT_TRUE(Contains(steps, L"signature " + kProbe + L": not verified"));
}

// No network on a CD install: the program runs, and the log tells.
TEST_F(InstallLogRuntimeTest, AProgramWhoseRevocationCouldNotBeCheckedRunsAndIsLogged) {
  using namespace runtime_test;
  ServeAll();
  installingFiles.insert(kX64);
  system.revocationUnchecked.insert(kRunFolder + L"\\" + kX64);
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromServer();

  EXPECT_EQ(Row(), L"完了");
  ASSERT_EQ(installerRuns.size(), 1u);
  EXPECT_EQ(installerRuns[0].application, kRunFolder + L"\\" + kX64);
  EXPECT_TRUE(Contains(log.Lines(), L"signature " + kRunFolder + L"\\" + kX64 +
                                        L": verified, signer \"Microsoft Corporation\", "
                                        L"revocation not checked"));
}

TEST_F(InstallLogRuntimeTest, AProgramThatDoesNotStartIsLoggedWithItsCode) {
  using namespace runtime_test;
  MediaHoldsAll();
  system.onCreateProcess = [](const os::ProcessStart&, uint32_t& error) {
    error = 2;
    return std::unique_ptr<os::Process>();
  };
  CRuntime runtime(http, worker->Job());
  runtime.InstallFromMedia();

  const std::vector<std::wstring> steps = log.Lines();
  EXPECT_TRUE(
      Contains(steps, L"run " + kRunFolder + L"\\" + kX64 + L" /quiet: not started (error 2)"));
}

}  // namespace

// --- through a proxy that asks for a user name and password ------------------------------------

class ProxyInstallTest : public InstallLogRunTest {
 protected:
  void BehindProxy() {
    changeServer = [](FakeHttpClient& server) {
      server.route = L"through proxy.corp.example:8080 (static)";
      server.proxySettings = L"proxy settings of PC\\user: proxy proxy.corp.example:8080";
      server.proxyUser = L"taro";
      server.proxyPassword = L"s3cret-pw";
    };
  }
  // The user types these, in this order; then Cancel.
  void Type(std::vector<std::pair<std::wstring, std::wstring>> typed) {
    headless->OnCredentials = [this, typed](const ui::HeadlessPlatform::ShownBox&) {
      dialogOnUiThread = dialogOnUiThread && app->OnUiThread();
      ui::HeadlessPlatform::CredentialAnswer answer;
      if (dialogs < typed.size()) answer = {true, typed[dialogs].first, typed[dialogs].second};
      ++dialogs;
      return answer;
    };
  }
  size_t dialogs = 0;
  bool dialogOnUiThread = true;
};

TEST_F(ProxyInstallTest, TheProxysPasswordIsAskedOnceOnTheUiThreadAndNeverLogged) {
  UseSink(Sink::Working);
  BehindProxy();
  Type({{L"taro", L"s3cret-pw"}});
  const std::vector<std::wstring> rows = Install({});
  EXPECT_EQ(StatusOf(rows, L"Icon"), L"完了");
  EXPECT_EQ(StatusOf(rows, L"Database"), L"完了");
  ASSERT_EQ(headless->CredentialBoxes.size(), 1u);
  EXPECT_TRUE(dialogOnUiThread);
  EXPECT_EQ(headless->CredentialBoxes[0].caption, L"プロキシサーバーの認証");
  EXPECT_EQ(
      headless->CredentialBoxes[0].text,
      L"プロキシサーバー proxy.corp.example:8080 のユーザー名とパスワードを入力してください。");
  const std::vector<std::wstring> steps = Steps();
  const std::wstring icon = kBase + L"/_Icon/MORIVANE.ico";
  EXPECT_TRUE(Contains(steps, L"proxy settings of PC\\user: proxy proxy.corp.example:8080"));
  EXPECT_TRUE(Contains(steps, L"proxy credentials for proxy.corp.example:8080: given by the user"));
  // Each request, then the way it went.
  const size_t head = IndexOf(steps, L"HEAD " + icon + L": 200");
  ASSERT_NE(head, std::wstring::npos);
  EXPECT_EQ(steps[head + 1],
            L"route HEAD " + icon + L": through proxy.corp.example:8080 (static); 407 (Basic)");
  const size_t get = IndexOf(steps, L"GET " + icon + L": 200, 4 bytes");
  ASSERT_NE(get, std::wstring::npos);
  // The answer given for the HEAD is kept for the GET, whose proxy asks again.
  EXPECT_EQ(steps[get + 1],
            L"route GET " + icon + L": through proxy.corp.example:8080 (static); 407 (Basic)");
  EXPECT_EQ(log.text.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.text.find("Authorization"), std::string::npos);
}

TEST_F(ProxyInstallTest, CancelFailsEveryDownloadWithTheTextAndKeepsWhatWasInstalled) {
  UseSink(Sink::Working);
  BehindProxy();
  Type({});
  system.directories.insert(paths::kInstallParent);
  system.directories.insert(paths::kInstallRoot);
  system.AddFile(paths::kDatabase, "the user's data");
  const std::vector<std::wstring> rows = Install({IdYes, IdYes});
  // A failed download ends the file stage, as any other failure does.
  EXPECT_EQ(StatusOf(rows, L"Icon"), L"プロキシサーバーの認証に失敗しました。");
  EXPECT_EQ(StatusOf(rows, L"Database"), L"待機");
  EXPECT_EQ(dialogs, 1u);
  EXPECT_EQ(system.Content(paths::kDatabase), "the user's data");
}

TEST_F(ProxyInstallTest, ThreeWrongAnswersEndTheAskingForTheWholeInstallation) {
  UseSink(Sink::Working);
  BehindProxy();
  Type({{L"taro", L"a"}, {L"taro", L"b"}, {L"taro", L"c"}, {L"taro", L"s3cret-pw"}});
  const std::vector<std::wstring> rows = Install({});
  EXPECT_EQ(dialogs, 3u);
  EXPECT_EQ(StatusOf(rows, L"Icon"), L"プロキシサーバーの認証に失敗しました。");
  EXPECT_EQ(log.text.find("s3cret"), std::string::npos);
}
