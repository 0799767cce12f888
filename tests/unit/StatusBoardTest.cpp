#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

class StatusBoardTest : public WorkerFixture {};

TEST_F(StatusBoardTest, SetStatusFindsTheRowWithoutRegardToCase) {
  struct Case {
    std::wstring row, text;
    std::vector<std::wstring> expected;
  };
  const std::vector<Case> cases = {
      {L"Application",
       L"完了",
       {L"Icon=待機", L"Application=完了", L"Database=待機", L"Runtime=待機"}},
      {L"runtime", L"完了", {L"Icon=待機", L"Application=待機", L"Database=待機", L"runtime=完了"}},
      {L"ICON", L"", {L"Application=待機", L"Database=待機", L"Runtime=待機"}},
      {L"Extra",
       L"x",
       {L"Icon=待機", L"Application=待機", L"Database=待機", L"Runtime=待機", L"Extra=x"}},
      {L"Extra", L"", WaitingRows()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + L"=" + c.text);
    ui::TValueListEditor board(nullptr, L"board");
    WizardFrontEnd shown(board);
    TThreadAppData owner(http, shown);
    for (const std::wstring& line : WaitingRows()) owner.AddStatusRow(line);
    owner.SetStatus(c.row, c.text);
    EXPECT_EQ(board.Strings(), c.expected);
    // The job's own rows, from which an unattended run's outcome is read.
    EXPECT_EQ(owner.Job().Rows(), c.expected);
  }
}

TEST_F(StatusBoardTest, AddStatusRowAppendsAndSetStatusChangesTheFirstOfAName) {
  worker->AddStatusRow(L"Icon=待機");
  worker->AddStatusRow(L"Icon=second");
  worker->SetStatus(L"icon", L"完了");
  EXPECT_EQ(grid.Strings(), (std::vector<std::wstring>{L"icon=完了", L"Icon=second"}));
}

TEST_F(StatusBoardTest, OperationsFromAnotherThreadWaitUntilTheUiThreadHasCarriedThemOut) {
  Answer({ui::mb::IdYes});
  std::atomic<bool> done = false;
  int answer = 0;
  std::vector<std::wstring> seenBeforeAsking;
  std::thread other([&] {
    worker->AddStatusRow(L"Icon=待機");
    worker->SetStatus(L"Icon", L"ダウンロード中");
    seenBeforeAsking = grid.Strings();
    answer = worker->Job().AskUser(JobQuestion::ApplicationUpdate, L"text", L"caption",
                                   ui::mb::YesNo | ui::mb::DefButton2);
    done = true;
    headless->Wake();
  });
  ASSERT_TRUE(headless->ServeUntil([&] { return done.load(); }));
  other.join();
  EXPECT_EQ(seenBeforeAsking, (std::vector<std::wstring>{L"Icon=ダウンロード中"}));
  EXPECT_EQ(answer, ui::mb::IdYes);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, L"text");
  EXPECT_EQ(Boxes()[0].caption, L"caption");
  EXPECT_EQ(Boxes()[0].flags, ui::mb::YesNo | ui::mb::DefButton2);
  EXPECT_TRUE(allChangesOnUiThread);
}

}  // namespace
