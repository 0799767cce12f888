// The whole program run from a script: quiet (no window at all) and passive
// (the installation page only), their answers and exit codes.
#include <gtest/gtest.h>

#include <atomic>

#include "installer/job/InstallJob.h"
#include "installer/job/InstallerTexts.h"
#include "installer/log/InstallLog.h"
#include "installer/log/InstallLogFile.h"
#include "installer/start/InstallerMain.h"
#include "installer/unattended/ExitCodes.h"
#include "installer/unattended/QuietFrontEnd.h"
#include "installer/unattended/UnattendedAnswers.h"
#include "installer/unattended/UnattendedExitCode.h"
#include "installer/wizard/TInstallerForm.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/fakes/FakeShellLinks.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kBase = L"https://download.example.jp/morivane";
const std::wstring kIconUrl = kBase + L"/_Icon/MORIVANE.ico";
const std::wstring kApplicationUrl = kBase + L"/_Application/MORIVANE_Aprication.accdb";
const std::wstring kDatabaseUrl = kBase + L"/A001/MORIVANE_Database.accdb";
const std::wstring kBackup =
    L"C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup\\MORIVANE_Database_20261215_090507.accdb";
const std::wstring kShortcut = L"C:\\Users\\Public\\Desktop\\工事台帳作成システム【MORIVane】.lnk";

class UnattendedRunTest : public ::testing::Test {
 protected:
  UnattendedRunTest() {
    system.directories.insert(L"C:\\ProgramData");
    system.directories.insert(L"C:\\Users\\Public\\Desktop");
    // Access present: the runtime stage ends at once, well.
    system.architecture = os::kArchitectureIntel;
    system.registryKeys.insert(L"Software\\Microsoft\\Office\\16.0\\Access");
    server.Serve(kIconUrl, "icon");
    server.Serve(kApplicationUrl, "app 2");
    server.Serve(kDatabaseUrl, "db 2");
    net::SetHttpClientFactory([this](const net::TlsHandler&) {
      auto client = std::make_unique<FakeHttpClient>();
      client->responses = server.responses;
      client->onRequest = [this](const FakeHttpClient::Request& r) {
        requests.push_back(r.method + L" " + r.url);
        if (r.url == endSessionAt) {
          ui::TThread::Synchronize(nullptr, [] { ui::Application->OnQueryEndSession(); });
        }
        if (ui::Application && ui::Application->MainForm()) windowDuringJob = true;
        if (ui::Application && ui::Application->MainForm() == InstallerForm && InstallerForm &&
            InstallerForm->PageControl1->ActivePage() == InstallerForm->TabSheet3.get()) {
          onInstallationPage = true;
        }
      };
      return client;
    });
  }
  ~UnattendedRunTest() override { net::SetHttpClientFactory(nullptr); }

  int Run(std::vector<std::wstring> arguments) {
    requests.clear();
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    ui::HeadlessPlatform& headless = *platform;
    int code = -1;
    {
      ui::TApplication app(std::move(platform));
      install_log::LogFile log;
      ScopedLogSink scopedLog(log);
      code = InstallerMain(app, arguments);
      boxes = headless.Boxes;
    }
    return code;
  }
  void InstallOldFiles() {
    system.directories.insert(paths::kInstallParent);
    system.directories.insert(paths::kInstallRoot);
    system.AddFile(paths::kIcon, "icon");
    system.AddFile(paths::kApplication, "app 1");
    system.AddFile(paths::kDatabase, "db 1");
  }

  FakeSystem system;
  ScopedSystem scoped{system};
  FakeShellLinks shellLinks;
  ScopedShellLinks scopedLinks{shellLinks};
  FakeHttpClient server;
  std::vector<std::wstring> requests;
  // The session ends (a shutdown) when this URL is asked for.
  std::wstring endSessionAt;
  std::atomic<bool> windowDuringJob = false;
  std::atomic<bool> onInstallationPage = false;
  std::vector<ui::HeadlessPlatform::ShownBox> boxes;
};

TEST_F(UnattendedRunTest, AQuietFirstInstallationWritesEverythingWithNoWindowAndEndsWithZero) {
  EXPECT_EQ(Run({L"/quiet", L"/code:A001", L"/accept-license"}), exit_code::kSuccess);
  EXPECT_EQ(system.Content(paths::kIcon), "icon");
  EXPECT_EQ(system.Content(paths::kApplication), "app 2");
  EXPECT_EQ(system.Content(paths::kDatabase), "db 2");
  EXPECT_FALSE(windowDuringJob);
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(
      std::find(shellLinks.log.begin(), shellLinks.log.end(), L"Save " + kShortcut + L" FALSE"),
      shellLinks.log.end());
}

TEST_F(UnattendedRunTest, AQuietSecondRunAnswersNoToEveryQuestionAndFetchesNothing) {
  InstallOldFiles();
  EXPECT_EQ(Run({L"-QUIET", L"-code", L"A001", L"-Accept-License"}), exit_code::kSuccess);
  EXPECT_EQ(system.Content(paths::kApplication), "app 1");
  EXPECT_EQ(system.Content(paths::kDatabase), "db 1");
  EXPECT_EQ(requests, std::vector<std::wstring>{});
  EXPECT_TRUE(boxes.empty());
}

TEST_F(UnattendedRunTest, TheReplaceSwitchesAnswerYesWithTheDatabaseBackedUpFirst) {
  struct Case {
    std::vector<std::wstring> switches;
    std::string application, database;
    bool backup;
  };
  const std::vector<Case> cases = {
      {{L"/replace-application"}, "app 2", "db 1", false},
      {{L"/replace-database"}, "app 1", "db 2", true},
      {{L"/replace-application", L"/replace-database"}, "app 2", "db 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.front() + L" " + std::to_wstring(c.switches.size()));
    system.files.clear();
    InstallOldFiles();
    std::vector<std::wstring> arguments{L"/quiet", L"/code:A001", L"/accept-license"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    EXPECT_EQ(Run(arguments), exit_code::kSuccess);
    EXPECT_EQ(system.Content(paths::kApplication), c.application);
    EXPECT_EQ(system.Content(paths::kDatabase), c.database);
    EXPECT_EQ(system.files.count(kBackup), c.backup ? 1u : 0u);
    if (c.backup) {
      EXPECT_EQ(system.Content(kBackup), "db 1");
    }
  }
}

TEST_F(UnattendedRunTest, AnAccountTheServerDoesNotHaveFailsWith1603AndKeepsTheOtherFiles) {
  server.responses.erase(kDatabaseUrl);
  EXPECT_EQ(Run({L"/quiet", L"/code:A001", L"/accept-license"}), exit_code::kFailed);
  EXPECT_EQ(system.Content(paths::kApplication), "app 2");
  EXPECT_EQ(system.files.count(paths::kDatabase), 0u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(UnattendedRunTest, APassiveRunShowsTheInstallationPageAsksNothingAndClosesItself) {
  InstallOldFiles();
  server.responses.erase(kDatabaseUrl);  // not asked for: the answers are No
  EXPECT_EQ(Run({L"/passive", L"/code:A001", L"/accept-license", L"/replace-application"}),
            exit_code::kSuccess);
  EXPECT_TRUE(onInstallationPage);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(system.Content(paths::kApplication), "app 2");
  EXPECT_EQ(system.Content(paths::kDatabase), "db 1");
}

TEST_F(UnattendedRunTest, AShutdownStopsAnUnattendedRunWith1602AndKeepsWhatIsInstalled) {
  endSessionAt = kDatabaseUrl;
  for (const wchar_t* mode : {L"/quiet", L"/passive"}) {
    SCOPED_TRACE(mode);
    system.files.clear();
    EXPECT_EQ(Run({mode, L"/code:A001", L"/accept-license"}), exit_code::kStopped);
    EXPECT_EQ(system.Content(paths::kApplication), "app 2");
    EXPECT_EQ(system.files.count(paths::kDatabase), 0u);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST(UnattendedAnswerTest, YesOnlyWhereTheCommandLineSaidSoOtherwiseTheDefaultButton) {
  const unsigned question = ui::mb::YesNo | ui::mb::IconExclamation | ui::mb::DefButton2;
  struct Case {
    bool application, database;
    JobQuestion asked;
    int expected;
  };
  const std::vector<Case> cases = {
      {false, false, JobQuestion::ApplicationUpdate, ui::mb::IdNo},
      {true, false, JobQuestion::ApplicationUpdate, ui::mb::IdYes},
      {false, true, JobQuestion::ApplicationUpdate, ui::mb::IdNo},
      {false, true, JobQuestion::DatabaseOverwrite, ui::mb::IdYes},
      {false, true, JobQuestion::DatabaseOverwriteConfirmed, ui::mb::IdYes},
      {true, false, JobQuestion::DatabaseOverwrite, ui::mb::IdNo},
      {true, false, JobQuestion::DatabaseOverwriteConfirmed, ui::mb::IdNo},
  };
  FakeLogSink log;
  ScopedLogSink scopedLog(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.asked));
    InstallOptions options;
    options.replaceApplication = c.application;
    options.replaceDatabase = c.database;
    EXPECT_EQ(UnattendedAnswer(options, c.asked, question), c.expected);
  }
  // A question whose default is its first button.
  EXPECT_EQ(UnattendedAnswer({}, JobQuestion::ApplicationUpdate, ui::mb::YesNo), ui::mb::IdYes);
}

TEST(UnattendedExitCodeTest, TheCodeFollowsHowTheRowsEnded) {
  struct Case {
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    bool stopped, errorTold, restart;
    int expected;
  };
  const auto good = std::vector<std::pair<std::wstring, std::wstring>>{
      {L"Icon", L"既にファイルが存在している為、スキップ"},
      {L"Application", L"上書き更新"},
      {L"Database", L"完了"},
      {L"Runtime", L"既にインストールされている。"}};
  auto failing = good;
  failing[2].second = L"HTTP/1.1 404 Not Found";
  auto runtimeMissing = good;
  runtimeMissing[3].second = L"インストールされませんでした。";
  auto waiting = good;
  waiting[3].second = L"待機";
  const std::vector<Case> cases = {
      {good, false, false, false, exit_code::kSuccess},
      {good, false, false, true, exit_code::kRestartNeeded},
      {good, true, false, false, exit_code::kStopped},
      {good, false, true, false, exit_code::kFailed},
      {failing, false, false, true, exit_code::kFailed},
      {runtimeMissing, false, false, false, exit_code::kFailed},
      {waiting, false, false, false, exit_code::kFailed},
      {{}, false, false, false, exit_code::kFailed},
  };
  FakeLogSink log;
  ScopedLogSink scopedLog(log);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    QuietFrontEnd frontEnd({});
    InstallJob job(frontEnd, {});
    for (const auto& [name, text] : cases[i].rows) job.AddStatusRow(name + L"=" + text);
    if (cases[i].restart) job.NoteRestartRequested();
    EXPECT_EQ(UnattendedExitCode(job, cases[i].stopped, cases[i].errorTold), cases[i].expected);
  }
}

}  // namespace
