#include <gtest/gtest.h>

#include "installer/folders/InstallFolders.h"
#include "installer/folders/SafeReplace.h"
#include "installer/job/MediaSource.h"
#include "installer/job/StatusTexts.h"
#include "os/Text.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;
using ui::mb::IdNo;
using ui::mb::IdYes;

const std::wstring kIconSource = L"Data\\MORIVANE.ico";
const std::wstring kAppSource = L"Data\\A001\\MORIVANE_Aprication.accdb";
const std::wstring kDbSource = L"Data\\A001\\MORIVANE_Database.accdb";
const std::wstring kBackup =
    L"C:\\MORIVANE_KENSETU_A\\KOUJI\\Buakup\\MORIVANE_Database_20261215_090507.accdb";
const std::wstring kSkipped = L"既にファイルが存在している為、スキップ";
const std::wstring kMissing = L"コピー元のファイルが存在しません。";

class MediaCopyTest : public WorkerFixture {
 protected:
  MediaCopyTest() {
    AddRows();
    system.directories.insert(L"Data");
    system.directories.insert(L"Data\\A001");
    system.AddFile(kIconSource, "icon-media");
    system.AddFile(kAppSource, "app-media");
    system.AddFile(kDbSource, "db-media");
  }
  void InstallAll() {
    InstallFolders();
    system.AddFile(paths::kIcon, "icon-old");
    system.AddFile(paths::kApplication, "app-old");
    system.AddFile(paths::kDatabase, "db-old");
  }
  // Whether a copy reached the destination's name.
  bool Copied(const std::wstring& to) const {
    return IndexOfMoveTo(system.log, to) != std::wstring::npos;
  }
};

TEST_F(MediaCopyTest, AFreshMachineGetsFoldersAndAllThreeFiles) {
  worker->CopyAppFiles(L"A001");

  EXPECT_TRUE(system.DirectoryExists(paths::kInstallRoot));
  for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
    EXPECT_EQ(History(row), (std::vector<std::wstring>{L"待機", L"コピー中", L"完了"})) << row;
  EXPECT_EQ(system.Content(paths::kIcon), "icon-media");
  EXPECT_EQ(system.Content(paths::kApplication), "app-media");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-media");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(allChangesOnUiThread);
}

TEST_F(MediaCopyTest, MissingSourcesAreReportedAndTheSequenceGoesOn) {
  system.files.erase(kIconSource);
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(History(L"Icon"), (std::vector<std::wstring>{L"待機", kMissing}));
  EXPECT_EQ(Row(L"Application"), L"完了");
  EXPECT_EQ(Row(L"Database"), L"完了");
}

TEST_F(MediaCopyTest, AnAccountWithoutAFolderOnTheMediaHasNoSources) {
  worker->CopyAppFiles(L"B999");
  EXPECT_EQ(Row(L"Icon"), L"完了");
  EXPECT_EQ(Row(L"Application"), kMissing);
  EXPECT_EQ(Row(L"Database"), kMissing);
}

TEST_F(MediaCopyTest, AFailedCopyIsReportedAndTheSequenceGoesOn) {
  system.allow = [](const std::wstring& op, const std::wstring& path) {
    return !(op == L"OpenRead" && path == L"Data\\MORIVANE.ico");
  };
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(History(L"Icon"), (std::vector<std::wstring>{L"待機", L"コピー中", L"コピーに失敗"}));
  EXPECT_EQ(Row(L"Application"), L"完了");
  EXPECT_EQ(Row(L"Database"), L"完了");
}

TEST_F(MediaCopyTest, NoToTheQuestionsKeepsEveryInstalledFile) {
  InstallAll();
  Answer({IdNo, IdNo});
  worker->CopyAppFiles(L"A001");

  for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
    EXPECT_EQ(History(row), (std::vector<std::wstring>{L"待機", L"コピー中", kSkipped})) << row;
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].caption, L"MORIVane Application 上書き確認");
  EXPECT_EQ(Boxes()[1].caption, L"MORIVane Database 上書き確認");
  EXPECT_EQ(Boxes()[1].flags, ui::mb::YesNo | ui::mb::IconExclamation | ui::mb::DefButton2);
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
}

TEST_F(MediaCopyTest, YesReplacesTheApplication) {
  InstallAll();
  Answer({IdYes, IdNo});
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(History(L"Application"),
            (std::vector<std::wstring>{L"待機", L"コピー中", L"上書き更新"}));
  EXPECT_EQ(system.Content(paths::kApplication), "app-media");
}

TEST_F(MediaCopyTest, AFailedReplacementOfTheApplicationIsReported) {
  InstallAll();
  system.lockedFiles.insert(paths::kApplication);
  Answer({IdYes, IdNo});
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(Row(L"Application"), L"コピーに失敗");
  EXPECT_EQ(system.Content(paths::kApplication), "app-old");
}

TEST_F(MediaCopyTest, YesTwiceBacksTheDatabaseUpBeforeReplacingIt) {
  InstallAll();
  Answer({IdNo, IdYes, IdYes});
  worker->CopyAppFiles(L"A001");

  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(system.Content(kBackup), "db-old");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-media");
  EXPECT_EQ(History(L"Database"), (std::vector<std::wstring>{L"待機", L"コピー中", L"完了"}));
  // The backup is complete before the new database is even copied.
  const size_t backedUp = IndexOfMoveTo(system.log, kBackup);
  ASSERT_NE(backedUp, std::wstring::npos);
  EXPECT_LT(backedUp, IndexOf(system.log, L"CreateFile " + TemporaryFor(paths::kDatabase)));
}

TEST_F(MediaCopyTest, NoToTheSecondQuestionMakesNoBackup) {
  InstallAll();
  Answer({IdNo, IdYes, IdNo});
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(Row(L"Database"), kSkipped);
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
}

TEST_F(MediaCopyTest, WithoutABackupTheDatabaseIsNotReplaced) {
  InstallAll();
  system.allow = [](const std::wstring& op, const std::wstring& path) {
    return !(op == L"CreateFile" && path.find(L"Buakup") != std::wstring::npos);
  };
  Answer({IdNo, IdYes, IdYes});
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(Row(L"Database"), L"バックアップに失敗したため、上書きを中止");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
  EXPECT_FALSE(Copied(paths::kDatabase));
}

TEST_F(MediaCopyTest, AStopWhileTheIconIsCopiedEndsTheSequenceAfterIt) {
  system.allow = [this](const std::wstring& op, const std::wstring& path) {
    if (op == L"OpenRead" && path == kIconSource) worker->Terminate();
    return true;
  };
  worker->CopyAppFiles(L"A001");
  EXPECT_EQ(Row(L"Icon"), L"完了");
  EXPECT_EQ(Row(L"Application"), L"待機");
  EXPECT_EQ(Row(L"Database"), L"待機");
}

TEST_F(MediaCopyTest, ACodeThatWouldLeaveTheDataFolderFindsNoSource) {
  // Files where such codes would lead if they were used as they stand.
  system.AddFile(L"Data\\..\\X\\MORIVANE_Aprication.accdb", "elsewhere");
  system.AddFile(L"Data\\C:\\X\\MORIVANE_Aprication.accdb", "elsewhere");
  system.AddFile(L"Data\\..\\MORIVANE_Aprication.accdb", "elsewhere");
  for (const std::wstring code : {L"..\\X", L"C:\\X", L".."}) {
    SCOPED_TRACE(code);
    worker->CopyAppFiles(code);
    EXPECT_EQ(Row(L"Application"), kMissing);
    EXPECT_EQ(Row(L"Database"), kMissing);
  }
  EXPECT_FALSE(system.FileExists(paths::kApplication));
}

TEST(MediaSourceTest, OnlyAPlainFolderNameIsUsedAsItStands) {
  for (const std::wstring code : {L"A001", L"工事台帳", L"a.b", L" a b ", L"a-b_c", L"a..b", L"..a",
                                  L"a..", L"...a", L"a.\u3000"}) {
    EXPECT_TRUE(IsPlainFolderName(code)) << code;
    EXPECT_EQ(MediaAccountFile(code, L"f.accdb"), L"Data\\" + code + L"\\f.accdb");
  }
  // A separator, a drive or stream colon, or a name that trimming turns into
  // "." or "..".
  for (const std::wstring code : {L"", L".", L"..", L"...", L". ", L".. ", L" ..", L" ", L"..\\x",
                                  L"a\\b", L"a/b", L"C:", L"a:b", L"a\tb"}) {
    EXPECT_FALSE(IsPlainFolderName(code)) << code;
    EXPECT_EQ(MediaAccountFile(code, L"f.accdb"), L"") << code;
  }
}

// Copies from CD media carry the read-only attribute; an installed file must
// not, or Access opens the database read-only and every later update fails.
TEST_F(MediaCopyTest, CopiesFromReadOnlyMediaAreWritable) {
  for (const std::wstring& source : {kIconSource, kAppSource, kDbSource})
    system.readOnlyFiles.insert(source);
  worker->CopyAppFiles(L"A001");

  for (const wchar_t* path : {paths::kIcon, paths::kApplication, paths::kDatabase}) {
    EXPECT_TRUE(system.FileExists(path)) << path;
    EXPECT_EQ(system.readOnlyFiles.count(path), 0u) << path;
    EXPECT_EQ(system.unflushed.count(path), 0u) << path;
  }
  EXPECT_EQ(system.readOnlyFiles.count(kAppSource), 1u) << "the media stays as it is";
}

TEST_F(MediaCopyTest, ReadOnlyFilesOfAnOlderRunAreReplacedOnceAgreed) {
  InstallAll();
  for (const std::wstring& path : {kIconSource, kAppSource, kDbSource})
    system.readOnlyFiles.insert(path);
  for (const wchar_t* path : {paths::kIcon, paths::kApplication, paths::kDatabase})
    system.readOnlyFiles.insert(path);
  Answer({IdYes, IdYes, IdYes});
  worker->CopyAppFiles(L"A001");

  EXPECT_EQ(Row(L"Application"), L"上書き更新");
  EXPECT_EQ(Row(L"Database"), L"完了");
  EXPECT_EQ(system.Content(paths::kApplication), "app-media");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-media");
  EXPECT_EQ(system.Content(kBackup), "db-old");
  for (const std::wstring& path :
       {std::wstring(paths::kApplication), std::wstring(paths::kDatabase), kBackup})
    EXPECT_EQ(system.readOnlyFiles.count(path), 0u) << os::ToUtf8(path);
  // The icon was kept as it was, attribute included.
  EXPECT_EQ(system.readOnlyFiles.count(paths::kIcon), 1u);
}

TEST_F(MediaCopyTest, AFailedCopyLeavesTheInstalledFileAndNoTemporary) {
  InstallAll();
  system.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Flush"; };
  Answer({IdYes, IdNo});
  worker->CopyAppFiles(L"A001");

  EXPECT_EQ(Row(L"Application"), L"コピーに失敗");
  EXPECT_EQ(system.Content(paths::kApplication), "app-old");
  EXPECT_FALSE(system.FileExists(TemporaryFor(paths::kApplication)));
}

TEST_F(MediaCopyTest, TemporariesOfAnInterruptedRunAreRemovedEvenWhenNothingIsCopied) {
  InstallAll();
  system.directories.insert(paths::kBackupFolder);
  for (const std::wstring& temporary : InstallTemporaries()) {
    system.AddFile(temporary, "half");
    system.readOnlyFiles.insert(temporary);
  }
  const std::wstring foreign = L"C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Database.accdb.bak";
  system.AddFile(foreign, "the user's own");
  Answer({IdNo, IdNo});
  worker->CopyAppFiles(L"A001");

  for (const std::wstring& temporary : InstallTemporaries())
    EXPECT_FALSE(system.FileExists(temporary)) << os::ToUtf8(temporary);
  EXPECT_EQ(system.Content(foreign), "the user's own");
  EXPECT_EQ(Row(L"Database"), kSkipped);
}

TEST_F(MediaCopyTest, AFolderNameWithDotsInsideIsCopiedFrom) {
  system.directories.insert(L"Data\\a..b");
  system.AddFile(L"Data\\a..b\\MORIVANE_Aprication.accdb", "app-a..b");
  system.AddFile(L"Data\\a..b\\MORIVANE_Database.accdb", "db-a..b");
  worker->CopyAppFiles(L"a..b");
  EXPECT_EQ(Row(L"Application"), L"完了");
  EXPECT_EQ(Row(L"Database"), L"完了");
  EXPECT_EQ(system.Content(paths::kApplication), "app-a..b");
  EXPECT_EQ(system.Content(paths::kDatabase), "db-a..b");
}

}  // namespace
