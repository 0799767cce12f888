#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/job/CShellLink.h"
#include "installer/wizard/WizardFrontEnd.h"
#include "tests/fakes/FakeShellLinks.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

using Log = std::vector<std::wstring>;

const std::wstring kLink = L"C:\\Users\\Public\\Desktop\\工事台帳作成システム【MORIVane】.lnk";
const std::wstring kTarget = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Aprication.accdb";
const std::wstring kIcon = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE.ico";

class ShellLinkTest : public ::testing::Test {
 protected:
  ShellLinkTest() {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    app->Initialize();
  }
  void TearDown() override {
    EXPECT_EQ(com.linkReferences, 0);
    EXPECT_EQ(com.persistReferences, 0);
    EXPECT_EQ(com.overReleases, 0);
  }

  void WriteShortcut() {
    CShellLink link(frontEnd);
    link.CreateShortcut(kLink, kTarget, L"/runtime", kIcon);
  }

  ui::TValueListEditor board{nullptr, L"ValueListEditor1"};
  WizardFrontEnd frontEnd{board};
  FakeShellLinks com;
  ScopedShellLinks installed{com};
  ui::HeadlessPlatform* headless;
  std::unique_ptr<ui::TApplication> app;
};

class ShellLinkComStart : public ShellLinkTest,
                          public ::testing::WithParamInterface<os::HResult> {};

TEST_P(ShellLinkComStart, WritesTheLinkWithTheExactCallsInOrder) {
  com.coInitializeResult = GetParam();
  WriteShortcut();
  EXPECT_EQ(com.log, (Log{
                         L"CoInitialize",
                         L"CoCreateInstance",
                         L"QueryInterface IPersistFile",
                         L"SetPath " + kTarget,
                         L"SetWorkingDirectory C:\\MORIVANE_KENSETU_A\\KOUJI\\",
                         L"SetArguments /runtime",
                         L"SetIconLocation " + kIcon + L",0",
                         L"Save " + kLink + L" FALSE",
                         L"Release IShellLinkW",
                         L"Release IPersistFile",
                         L"CoUninitialize",
                     }));
  EXPECT_TRUE(headless->Boxes.empty());
}

// S_FALSE only means COM was already started on the thread, as the UI's is.
INSTANTIATE_TEST_SUITE_P(OkAndAlreadyStarted, ShellLinkComStart,
                         ::testing::Values(os::kSOk, os::kSFalse));

struct FolderCase {
  std::wstring target;
  std::wstring folder;
};

class ShellLinkWorkingDirectory : public ShellLinkTest,
                                  public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ShellLinkWorkingDirectory, IsTheTargetUpToItsLastBackslashOrColon) {
  {
    CShellLink link(frontEnd);
    link.CreateShortcut(kLink, GetParam().target, L"", L"");
  }
  EXPECT_EQ(com.log.at(4), L"SetWorkingDirectory " + GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Targets, ShellLinkWorkingDirectory,
                         ::testing::Values(FolderCase{L"C:\\A\\B\\app.accdb", L"C:\\A\\B\\"},
                                           FolderCase{L"C:app.accdb", L"C:"},
                                           FolderCase{L"\\\\srv\\share\\a", L"\\\\srv\\share\\"},
                                           FolderCase{L"C:\\A:stream", L"C:\\A:"},
                                           FolderCase{L"app.accdb", L""},
                                           FolderCase{L"dir/app.accdb", L""},
                                           FolderCase{L"", L""}));

struct ComFailure {
  const char* name;
  void (*arrange)(FakeShellLinks&);
  std::wstring text;
  Log log;
};

class ShellLinkComFailure : public ShellLinkTest,
                            public ::testing::WithParamInterface<ComFailure> {};

TEST_P(ShellLinkComFailure, ShowsOneBoxAndLeavesAnInstanceThatDoesNothing) {
  GetParam().arrange(com);
  {
    CShellLink link(frontEnd);
    ASSERT_EQ(headless->Boxes.size(), 1u);
    EXPECT_EQ(headless->Boxes[0].text, GetParam().text);
    EXPECT_EQ(headless->Boxes[0].caption, L"エラー");
    EXPECT_EQ(headless->Boxes[0].flags, ui::mb::TopMost);

    const size_t callsBefore = com.log.size();
    link.CreateShortcut(kLink, kTarget, L"/runtime", kIcon);
    EXPECT_EQ(com.log.size(), callsBefore);
    EXPECT_EQ(headless->Boxes.size(), 1u);
  }
  EXPECT_EQ(com.log, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ShellLinkComFailure,
    ::testing::Values(
        // A thread in another apartment: nothing to balance, so no CoUninitialize.
        ComFailure{"CoInitialize",
                   [](FakeShellLinks& com) { com.coInitializeResult = os::kRpcEChangedMode; },
                   L"COMの初期化に失敗しました。\n",
                   {L"CoInitialize"}},
        ComFailure{"CoCreateInstance",
                   [](FakeShellLinks& com) { com.createResult = os::kEFail; },
                   L"CoCreateInstance()に失敗しました。\n",
                   {L"CoInitialize", L"CoCreateInstance", L"CoUninitialize"}},
        ComFailure{"QueryInterface",
                   [](FakeShellLinks& com) { com.queryResult = os::kENoInterface; },
                   L"ShellLink_->QueryInterface()に失敗しました。\n",
                   {L"CoInitialize", L"CoCreateInstance", L"QueryInterface IPersistFile",
                    L"Release IShellLinkW", L"CoUninitialize"}}),
    [](const ::testing::TestParamInfo<ComFailure>& info) { return info.param.name; });

TEST_F(ShellLinkTest, FailedSaveNamesTheLinkPathInTheFirstLine) {
  com.saveResult = os::kEAccessDenied;
  WriteShortcut();
  ASSERT_EQ(headless->Boxes.size(), 1u);
  const auto& box = headless->Boxes[0];
  EXPECT_EQ(box.text, kLink + L"\nファイルの作成に失敗しました。\n管理者権限で実行してください。");
  EXPECT_EQ(box.text.substr(0, box.text.find(L'\n')), kLink);
  EXPECT_EQ(box.caption, L"リンク先が設定できませんでした。");
  EXPECT_EQ(box.flags, ui::mb::Ok);
  EXPECT_EQ(com.log.back(), L"CoUninitialize");
}

TEST_F(ShellLinkTest, ASaveResultOtherThanSOkCountsAsFailure) {
  com.saveResult = os::kSFalse;
  WriteShortcut();
  ASSERT_EQ(headless->Boxes.size(), 1u);
  EXPECT_EQ(headless->Boxes[0].caption, L"リンク先が設定できませんでした。");
}

}  // namespace
