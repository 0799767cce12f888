#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "installer/ServerAddress.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kBase = std::wstring(kServerAddress) + L"/morivane";
const std::wstring kUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kRefused = L" は管理者以外が所有するリンクのため、書き込みを中止しました。";

class InstallFolderLinkTest : public WorkerFixture {
 protected:
  InstallFolderLinkTest() {
    AddRows();
    http.Serve(kBase + L"/_Icon/MORIVANE.ico", "icon");
    http.Serve(kBase + L"/_Application/MORIVANE_Aprication.accdb", "app");
    http.Serve(kBase + L"/A001/MORIVANE_Database.accdb", "db");
    system.directories.insert(L"Data");
    system.AddFile(L"Data\\MORIVANE.ico", "icon");
    system.AddFile(L"Data\\A001\\MORIVANE_Aprication.accdb", "app");
    system.AddFile(L"Data\\A001\\MORIVANE_Database.accdb", "db");
  }
};

// A link to a folder that a user made (a junction or a symbolic link, which
// any user may place at C:\) can lead the elevated installer's writes
// anywhere: only links that Administrators or SYSTEM own are followed.
TEST_F(InstallFolderLinkTest, NothingIsWrittenThroughALinkThatNoAdministratorOwns) {
  const struct {
    const char* name;
    const wchar_t* link;  // the folder that is a link, or none
    std::wstring owner;   // its owner's SID; empty: unreadable
    bool written;
  } cases[] = {
      {"plain folders", nullptr, L"", true},
      {"parent linked by a user", paths::kInstallParent, kUser, false},
      {"root linked by a user", paths::kInstallRoot, kUser, false},
      {"owner unreadable", paths::kInstallRoot, L"", false},
      {"parent linked by Administrators", paths::kInstallParent, L"S-1-5-32-544", true},
      {"root linked by SYSTEM", paths::kInstallRoot, L"S-1-5-18", true},
      {"a user's link named like Administrators", paths::kInstallRoot, L"S-1-5-32-5440", false},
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

      if (media)
        worker->CopyAppFiles(L"A001");
      else
        worker->DownloadAppFiles(L"A001");

      if (c.written) {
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
      EXPECT_EQ(CountLog(L"CopyFile"), 0u);
      EXPECT_EQ(CountLog(L"CreateExclusive"), 0u);
      // Not even the install root is made inside a linked parent.
      EXPECT_EQ(system.DirectoryExists(paths::kInstallRoot),
                std::wstring(c.link) == paths::kInstallRoot);
    }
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
