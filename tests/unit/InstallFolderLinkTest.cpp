#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "installer/folders/InstallFolders.h"
#include "installer/folders/SafeReplace.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kRefused = L" はリンクのため、書き込みを中止しました。";
const std::wstring kBackups = paths::kBackupFolder;

class InstallFolderLinkTest : public BothSourcesFixture {
 protected:
  // An installed database that the user agrees to replace.
  void InstalledDatabase() {
    // Each run's backup has a name of its own.
    system.now.second += 1;
    InstallFolders();
    system.AddFile(paths::kIcon, "icon-old");
    system.AddFile(paths::kApplication, "app-old");
    system.AddFile(paths::kDatabase, "db-old");
    Answer({ui::mb::IdNo, ui::mb::IdYes, ui::mb::IdYes});
  }
};

// A link (a junction or a symbolic link, which any user may place at C:\ or
// inside a folder users may change) can lead the elevated installer's writes
// anywhere: none is followed, whoever owns it.
TEST_F(InstallFolderLinkTest, NothingIsWrittenThroughALinkAtAnInstallFolder) {
  const struct {
    const char* name;
    const wchar_t* link;  // the folder that is a link, or none
    std::wstring owner;
  } cases[] = {
      {"plain folders", nullptr, L""},
      {"parent linked by a user", paths::kInstallParent, kUser},
      {"root linked by a user", paths::kInstallRoot, kUser},
      {"parent linked by Administrators", paths::kInstallParent, L"S-1-5-32-544"},
      {"root linked by SYSTEM", paths::kInstallRoot, L"S-1-5-18"},
  };
  for (const bool media : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (media ? " (media)" : " (server)"));
      for (const wchar_t* path : {paths::kIcon, paths::kApplication, paths::kDatabase})
        system.files.erase(path);
      system.directories.erase(paths::kInstallParent);
      system.directories.erase(paths::kInstallRoot);
      system.links.clear();
      system.log.clear();
      http.requests.clear();
      for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
        worker->SetStatus(row, L"待機");
      if (c.link) {
        // The parent exists when its child is a link.
        system.directories.insert(paths::kInstallParent);
        system.directories.insert(c.link);
        system.links[c.link] = c.owner;
      }

      Run(media);

      if (!c.link) {
        EXPECT_EQ(Row(rows::kIcon), L"完了");
        EXPECT_EQ(system.Content(paths::kDatabase), "db");
        continue;
      }
      EXPECT_EQ(Row(rows::kIcon), c.link + kRefused);
      EXPECT_EQ(Row(rows::kApplication), L"待機");
      EXPECT_EQ(Row(rows::kDatabase), L"待機");
      for (const wchar_t* path : {paths::kIcon, paths::kApplication, paths::kDatabase})
        EXPECT_FALSE(system.FileExists(path)) << path;
      EXPECT_TRUE(http.requests.empty());
      EXPECT_EQ(CountLog(L"CreateFile"), 0u);
      // The parent of a linked root is a plain folder of ours and may be
      // protected; the link itself never.
      EXPECT_EQ(CountLog(std::wstring(L"Protect ") + c.link), 0u);
      EXPECT_EQ(CountLog(L"Protect " + std::wstring(paths::kInstallRoot)), 0u);
      // Not even the install root is made inside a linked parent.
      EXPECT_EQ(system.DirectoryExists(paths::kInstallRoot),
                std::wstring(c.link) == paths::kInstallRoot);
    }
  }
}

// The install folder lets users create and change files (Access writes the
// database and its lock file there); its parent and the backups are theirs
// to read only. Folders of an earlier installation get their DACL again
// before anything is written in them; a backup folder that a user made is
// moved aside with what is in it, and one of ours made in its place.
TEST_F(InstallFolderLinkTest, InstallFoldersGetTheirSecurityBeforeTheFirstWrite) {
  FakeLogSink log;
  ScopedLogSink scopedLog(log);
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    log.text.clear();
    system.files.erase(paths::kDatabase);
    system.security.clear();
    InstalledDatabase();
    system.directories.insert(kBackups);
    system.owners[kBackups] = kUser;
    system.AddFile(kBackups + L"\\theirs.accdb", "theirs");
    const std::wstring aside = kBackups + L".20261215" + L"0905" +
                               (system.now.second < 10 ? L"0" : L"") +
                               std::to_wstring(system.now.second) + L".old";
    system.log.clear();

    Run(media);

    EXPECT_EQ(system.security[paths::kInstallRoot], os::FolderSecurity::UsersCreate);
    EXPECT_EQ(system.security[paths::kInstallParent], os::FolderSecurity::AdministratorsOnly);
    EXPECT_EQ(system.security[kBackups], os::FolderSecurity::AdministratorsOnly);
    EXPECT_EQ(system.Content(aside + L"\\theirs.accdb"), "theirs");
    EXPECT_EQ(system.owners.count(kBackups), 0u);
    const auto at = [this](const std::wstring& entry) {
      return static_cast<size_t>(std::find(system.log.begin(), system.log.end(), entry) -
                                 system.log.begin());
    };
    const size_t parent = at(L"Protect " + std::wstring(paths::kInstallParent));
    const size_t root = at(L"Protect " + std::wstring(paths::kInstallRoot));
    const size_t backups = at(L"CreateFolder " + kBackups);
    ASSERT_NE(root, system.log.size());
    EXPECT_LT(parent, root);
    EXPECT_LT(root, IndexOf(system.log, L"CreateFile "));
    EXPECT_LT(at(L"Rename " + kBackups + L" -> " + aside), backups);
    // The take-over privileges are on for each security call alone.
    for (const size_t protect : {parent, root}) {
      ASSERT_LT(protect + 1, system.log.size());
      EXPECT_EQ(system.log[protect - 1], L"Privileges on");
      EXPECT_EQ(system.log[protect + 1], L"Privileges off");
    }
    EXPECT_LT(backups, IndexOf(system.log, L"CreateFile " + kBackups));
    EXPECT_EQ(system.Content(paths::kDatabase), "db");
    EXPECT_EQ(Row(rows::kDatabase), L"完了");
    std::vector<std::wstring> folderLines;
    for (const std::wstring& line : log.Lines())
      if (line.rfind(L"folder ", 0) == 0) folderLines.push_back(line);
    const std::wstring asideName = aside.substr(aside.rfind(L'\\') + 1);
    EXPECT_EQ(folderLines,
              (std::vector<std::wstring>{
                  L"folder " + std::wstring(paths::kInstallParent) + L": taken over",
                  L"folder " + std::wstring(paths::kInstallRoot) + L": taken over",
                  L"folder " + kBackups + L": owner " + kUser + L", moved aside to " + asideName,
                  L"folder " + kBackups + L": created",
              }));
  }
}

// A folder that cannot be protected is not written in: the icon's row tells
// why in server mode; in media mode every copy fails.
TEST_F(InstallFolderLinkTest, AFolderThatCannotBeProtectedStopsTheFileStage) {
  InstallFolders();
  system.allow = [](const std::wstring& op, const std::wstring& path) {
    return !(op == L"Protect" && path == paths::kInstallRoot);
  };
  worker->DownloadAppFiles(L"A001");
  EXPECT_EQ(Row(rows::kIcon), L"アクセスが拒否されました。");
  EXPECT_EQ(Row(rows::kApplication), L"待機");
  EXPECT_TRUE(http.requests.empty());

  worker->CopyAppFiles(L"A001");
  for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
    EXPECT_EQ(Row(row), L"コピーに失敗") << row;
  EXPECT_EQ(CountLog(L"CreateFile"), 0u);
}

// The folders are held from their check to the last write: a user who tries
// to swap the install folder for a link while a question is open fails, and
// the database is replaced in the folder that was checked.
TEST_F(InstallFolderLinkTest, TheInstallFolderCannotBeSwappedWhileAQuestionIsOpen) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    system.files.erase(paths::kDatabase);
    InstalledDatabase();
    bool swapped = true;
    headless->OnMessageBox = [&](const ui::HeadlessPlatform::ShownBox&) {
      swapped = swapped && system.SwapForLink(paths::kInstallRoot, kUser);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    Run(media);
    EXPECT_FALSE(swapped);
    EXPECT_TRUE(system.links.empty());
    EXPECT_EQ(system.Content(paths::kDatabase), "db");
  }
}

// An installed file that is a link, or that has a second name, is neither
// read for the backup nor replaced: what it leads to stays as it was.
TEST_F(InstallFolderLinkTest, AnInstalledFileWithALinkOrASecondNameIsNotReplaced) {
  const std::wstring secondName =
      L" には別の名前（ハードリンク）があるため、書き込みを中止しました。";
  for (const bool media : {false, true}) {
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(media ? "media" : "server") + (link ? ", link" : ", second name"));
      system.fileLinks.clear();
      system.secondNames.clear();
      InstalledDatabase();
      system.files.erase(paths::kApplication);
      Answer({});
      (link ? system.fileLinks : system.secondNames).insert(paths::kDatabase);
      system.log.clear();

      Run(media);

      EXPECT_EQ(Row(rows::kDatabase),
                std::wstring(paths::kDatabase) + (link ? kRefused : secondName));
      EXPECT_TRUE(Boxes().empty());
      EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
      EXPECT_EQ(CountLog(L"OpenRead " + std::wstring(paths::kDatabase)), 0u);
      EXPECT_EQ(CountLog(L"CreateFile " + kBackups), 0u);
      EXPECT_EQ(Row(rows::kApplication), L"完了");
    }
  }
}

// A link at the backup folder is not followed: no backup, so the database
// is not replaced.
TEST_F(InstallFolderLinkTest, ALinkAtTheBackupFolderKeepsTheDatabase) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    InstalledDatabase();
    system.directories.insert(kBackups);
    system.links[kBackups] = kUser;
    system.log.clear();
    Run(media);
    EXPECT_EQ(Row(rows::kDatabase), L"バックアップに失敗したため、上書きを中止");
    EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
    EXPECT_EQ(CountLog(L"CreateFile " + kBackups), 0u);
    EXPECT_EQ(CountLog(L"Protect " + kBackups), 0u);
    system.links.clear();
  }
}

// A temporary name that a user made into a link (or a hard link to a file
// of theirs) is removed as a name and made anew: nothing is written through it.
TEST_F(InstallFolderLinkTest, ALinkAtATemporaryNameIsRemovedNotWrittenThrough) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    system.files.erase(paths::kIcon);
    InstallFolders();
    const std::wstring temporary = TemporaryFor(std::wstring(paths::kIcon));
    system.AddFile(temporary, "someone else's");
    system.fileLinks.insert(temporary);
    Run(media);
    EXPECT_EQ(Row(rows::kIcon), L"完了");
    EXPECT_EQ(system.Content(paths::kIcon), "icon");
    EXPECT_FALSE(system.fileLinks.count(temporary));
    EXPECT_FALSE(system.FileExists(temporary));
  }
}

// The runtime stage does not write through the install folders: it runs.
TEST_F(InstallFolderLinkTest, TheRuntimeStageStillRunsAfterARefusedFolder) {
  system.directories.insert(paths::kInstallParent);
  system.links[paths::kInstallParent] = kUser;
  system.architecture = os::kArchitectureIntel;
  system.registryKeys.insert(L"Software\\Microsoft\\Office\\16.0\\Access");
  system.directories.erase(L"Data");
  worker->SetAccountCode(L"A001");
  worker->Start();
  ASSERT_TRUE(headless->ServeUntil([this] { return worker->Finished(); }));
  EXPECT_EQ(Row(rows::kIcon), std::wstring(paths::kInstallParent) + kRefused);
  EXPECT_EQ(Row(rows::kRuntime), L"既にインストールされている。");
}

}  // namespace
