#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "installer/job/InstallerTexts.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/unit/InstallerFixture.h"
#include "ui/Error.h"

namespace {

using namespace testing_support;

enum class Mode { Server, Media };

class WorkerJobTest : public WorkerFixture, public ::testing::WithParamInterface<Mode> {
 protected:
  WorkerJobTest() {
    // ProgramData, where a run's programs get a folder of their own, and the
    // temp folder of the probe's answers.
    system.directories.insert(L"C:\\ProgramData");
    system.directories.insert(L"C:\\Temp");
    if (GetParam() == Mode::Media) {
      system.directories.insert(L"Data");
      system.directories.insert(L"Data\\A001");
      system.AddFile(L"Data\\MORIVANE.ico", "icon");
      system.AddFile(L"Data\\A001\\MORIVANE_Aprication.accdb", "app");
      system.AddFile(L"Data\\A001\\MORIVANE_Database.accdb", "db");
    }
    http.Serve(L"https://download.example.jp/morivane/_Icon/MORIVANE.ico", "icon");
    worker->SetAccountCode(L"A001");
    worker->SetOnTerminate([this](ui::TThread* sender) {
      ++completions;
      installFolderHeldByCompletion = system.heldFolders.count(paths::kInstallRoot) == 1;
      completionOnUiThread = app->OnUiThread();
      stopSeenByCompletion = static_cast<TThreadAppData*>(sender)->GetTerminated();
    });
  }
  void RunToTheEnd() {
    worker->Start();
    ASSERT_TRUE(headless->ServeUntil([this] { return worker->Finished(); }));
  }
  // Asks for a stop when the icon's transfer starts, in either mode.
  void StopAtTheIconTransfer() {
    http.onRequest = [this](const FakeHttpClient::Request& r) {
      if (r.method == L"GET") worker->Terminate();
    };
    system.allow = [this](const std::wstring& op, const std::wstring& path) {
      if (op == L"OpenRead" && path == L"Data\\MORIVANE.ico") worker->Terminate();
      return true;
    };
  }
  bool RuntimeStageRan() const {
    for (const auto& r : http.requests)
      if (r.url.find(L"_Runtime") != std::wstring::npos) return true;
    return CountLog(L"CreateProcess") + CountLog(L"RegOpenKey") > 0;
  }

  int completions = 0;
  bool installFolderHeldByCompletion = false;
  bool completionOnUiThread = false;
  bool stopSeenByCompletion = false;
};

TEST_P(WorkerJobTest, TheFourRowsAreWaitingBeforeAnyFileWork) {
  std::vector<std::wstring> atFirstWork;
  bool seen = false;
  const auto firstWork = [&] {
    if (seen) return;
    seen = true;
    atFirstWork = grid.Strings();  // the worker waits while the UI thread writes
    worker->Terminate();
  };
  system.allow = [&](const std::wstring&, const std::wstring&) {
    firstWork();
    return true;
  };
  http.onRequest = [&](const FakeHttpClient::Request&) { firstWork(); };

  RunToTheEnd();

  EXPECT_TRUE(seen);
  EXPECT_EQ(atFirstWork, WaitingRows());
  EXPECT_EQ(worker->LocalMode(), GetParam() == Mode::Media);
  EXPECT_TRUE(allChangesOnUiThread);
}

TEST_P(WorkerJobTest, AStopDuringTheFileStageCancelsTheRuntimeStage) {
  StopAtTheIconTransfer();
  RunToTheEnd();

  // A download ends with the stop; a copy runs to its end.
  const std::wstring icon = GetParam() == Mode::Server ? L"Icon=キャンセル" : L"Icon=完了";
  EXPECT_EQ(grid.Strings(), (std::vector<std::wstring>{icon, L"Application=待機", L"Database=待機",
                                                       L"Runtime=キャンセル"}));
  EXPECT_FALSE(RuntimeStageRan());
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(completionOnUiThread);
  EXPECT_TRUE(stopSeenByCompletion);
}

// The shortcut step looks at its target through the held install folder:
// nobody can replace the folder before the completion handler has returned.
TEST_P(WorkerJobTest, TheInstallFoldersAreHeldUntilTheCompletionHandlerHasReturned) {
  RunToTheEnd();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(installFolderHeldByCompletion);
  EXPECT_TRUE(system.heldFolders.empty());
}

TEST_P(WorkerJobTest, WithoutAStopTheRuntimeStageFollowsWhateverBecameOfTheFiles) {
  http.responses.clear();  // every file fails
  system.files.clear();
  RunToTheEnd();

  EXPECT_TRUE(RuntimeStageRan());
  const std::vector<std::wstring> runtime = History(L"Runtime");
  ASSERT_GE(runtime.size(), 2u);
  EXPECT_EQ(runtime[1], GetParam() == Mode::Media ? L"準備中" : L"ダウンロード準備中");
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(stopSeenByCompletion);
}

// What escapes a stage anyway ends the job, but visibly: the standard error
// box, and no row left saying that work is under way.
TEST_P(WorkerJobTest, AnExceptionThatEscapesTheJobIsShownAndEndsTheRowInProgress) {
  system.onCreateProcess = [](const os::ProcessStart&, uint32_t&) -> std::unique_ptr<os::Process> {
    throw ui::Exception(L"プロセスを開始できません。");
  };
  RunToTheEnd();

  EXPECT_EQ(worker->FatalException(), nullptr);
  EXPECT_EQ(Row(L"Runtime"), L"プロセスを開始できません。");
  EXPECT_EQ(History(L"Runtime").size(), 3u) << "waiting, preparing, the message";
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, L"プロセスを開始できません。");
  EXPECT_EQ(Boxes()[0].flags, ui::mb::Ok | ui::mb::IconStop);
  EXPECT_EQ(completions, 1);
}

// A question that cannot be shown: in media mode the row already says "コピー中".
TEST_P(WorkerJobTest, ARowInProgressWhenTheJobBreaksOffShowsTheReason) {
  InstallFolders();
  system.AddFile(paths::kApplication, "app-old");
  headless->OnMessageBox = [](const ui::HeadlessPlatform::ShownBox& box) {
    if ((box.flags & 0xF0) == ui::mb::IconStop) return ui::mb::IdOk;
    throw ui::Exception(L"ウィンドウを作成できません。");
  };
  RunToTheEnd();

  EXPECT_EQ(worker->FatalException(), nullptr);
  EXPECT_EQ(History(L"Application"),
            GetParam() == Mode::Media
                ? (std::vector<std::wstring>{L"待機", L"コピー中", L"ウィンドウを作成できません。"})
                : (std::vector<std::wstring>{L"待機"}));
  EXPECT_EQ(system.Content(paths::kApplication), "app-old");
  EXPECT_EQ(Row(L"Database"), L"待機");
  ASSERT_EQ(Boxes().size(), 2u);  // the question that failed, then the error box
  EXPECT_EQ(Boxes()[1].text, L"ウィンドウを作成できません。");
  EXPECT_EQ(completions, 1);
}

// A fault of the program itself has no text for the user: the busy rows and
// the box say so in Japanese, the box names the log, and the log keeps the
// raw text. In media mode the icon's row already says "コピー中".
TEST_P(WorkerJobTest, AFaultOfTheProgramIsShownInJapaneseAndLoggedAsItIs) {
  FakeLogSink log;
  log.path = L"C:\\ProgramData\\MoriVane\\MoriVaneInstaller.log";
  ScopedLogSink scopedLog(log);
  system.onFileExists = [](const std::wstring& path) {
    if (path == paths::kIcon) throw std::bad_alloc();
  };
  RunToTheEnd();

  EXPECT_EQ(worker->FatalException(), nullptr);
  EXPECT_EQ(History(L"Icon"), GetParam() == Mode::Media
                                  ? (std::vector<std::wstring>{L"待機", L"コピー中",
                                                               L"予期しないエラーが発生しました。"})
                                  : (std::vector<std::wstring>{L"待機"}));
  EXPECT_EQ(Row(L"Application"), L"待機");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            L"予期しないエラーのため、インストールを中止しました。\n"
            L"ログファイル：C:\\ProgramData\\MoriVane\\MoriVaneInstaller.log");
  EXPECT_EQ(Boxes()[0].flags, ui::mb::Ok | ui::mb::IconStop);
  const std::vector<std::wstring> lines = log.Lines();
  EXPECT_TRUE(Contains(lines, L"job broken off: std::bad_alloc"));
  EXPECT_EQ(Contains(lines, L"row Icon: 予期しないエラーが発生しました。"),
            GetParam() == Mode::Media);
  EXPECT_EQ(completions, 1);
}

// Without a log file the box points to none. Nor has
// an exception of no standard type a text for the user.
TEST_P(WorkerJobTest, WithoutALogTheBoxSaysOnlyThatTheInstallationStopped) {
  FakeLogSink log;
  ScopedLogSink scopedLog(log);
  system.onFileExists = [](const std::wstring& path) {
    if (path == paths::kIcon) throw 42;
  };
  RunToTheEnd();

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, L"予期しないエラーのため、インストールを中止しました。");
  EXPECT_EQ(Row(L"Icon"),
            GetParam() == Mode::Media ? L"予期しないエラーが発生しました。" : L"待機");
  EXPECT_EQ(completions, 1);
}

TEST_P(WorkerJobTest, AStopWhileTheFoldersAreMadeTouchesNoFile) {
  system.allow = [this](const std::wstring& op, const std::wstring& path) {
    if (op == L"CreateFolder" && path == paths::kInstallRoot) worker->Terminate();
    return true;
  };
  RunToTheEnd();

  EXPECT_TRUE(system.DirectoryExists(paths::kInstallRoot));
  EXPECT_EQ(grid.Strings(), (std::vector<std::wstring>{L"Icon=待機", L"Application=待機",
                                                       L"Database=待機", L"Runtime=キャンセル"}));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
  EXPECT_FALSE(RuntimeStageRan());
}

INSTANTIATE_TEST_SUITE_P(BothModes, WorkerJobTest, ::testing::Values(Mode::Server, Mode::Media),
                         [](const auto& info) {
                           return info.param == Mode::Server ? "Server" : "Media";
                         });

class UnstartedWorkerTest : public WorkerFixture {};

TEST_F(UnstartedWorkerTest, LeavesNoRowFolderOrFileBehind) {
  worker->SetAccountCode(L"A001");
  worker.reset();
  EXPECT_TRUE(grid.Strings().empty());
  EXPECT_TRUE(system.log.empty());
  EXPECT_TRUE(system.directories.empty());
  EXPECT_TRUE(http.requests.empty());
}

}  // namespace
