// The install folders are made with their security in the create call, used
// in place only when an elevated program made them, and otherwise moved
// aside (the user's database carried over) and made anew.
#include <gtest/gtest.h>

#include <string>

#include "installer/folders/OwnFolders.h"
#include "installer/folders/SafeReplace.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;

const std::wstring kUser = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kParent = paths::kInstallParent;
const std::wstring kRoot = paths::kInstallRoot;
// The fake's local time is 2026-12-15 09:05:07.
const std::wstring kParentAside = kParent + L".20261215090507.old";
const std::wstring kRootAside = kRoot + L".20261215090507.old";
const std::wstring kNotMoved = L" を移動できないため、インストールを中止しました。";

TEST(TrustedOwnerTest, OnlyTheSystemsOwnersAreTrustedInTheShippedSetting) {
  const struct {
    const wchar_t* sid;
    bool trusted;
  } cases[] = {
      {L"S-1-5-32-544", true},  // Administrators
      {L"S-1-5-18", true},      // SYSTEM
      {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
      {L"S-1-5-21-1004336348-1177238915-682003330-1001", false},  // a user
      {L"S-1-5-32-545", false},                                   // Users
      {L"S-1-5-7", false},                                        // anonymous
      {L"S-1-5-32-5440", false},
      {L"", false},  // unreadable
  };
  ASSERT_STREQ(kTrustedOwnersSetting, L"") << "the host build trusts no one else";
  for (const auto& c : cases) EXPECT_EQ(IsTrustedOwner(c.sid), c.trusted) << c.sid;
}

class OwnFoldersTest : public BothSourcesFixture {
 protected:
  // An earlier installation's files in the install folder.
  void Installed() {
    InstallFolders();
    system.AddFile(paths::kIcon, "icon-old");
    system.AddFile(paths::kApplication, "app-old");
    system.AddFile(paths::kDatabase, "db-old");
  }
  void Reset() {
    system.files.clear();
    system.directories = {L"Data", L"Data\\A001"};
    system.AddFile(L"Data\\MORIVANE.ico", "icon");
    system.AddFile(L"Data\\A001\\MORIVANE_Aprication.accdb", "app");
    system.AddFile(L"Data\\A001\\MORIVANE_Database.accdb", "db");
    system.owners.clear();
    system.security.clear();
    system.secondNames.clear();
    system.fileLinks.clear();
    system.lockedFiles.clear();
    system.log.clear();
    http.requests.clear();
    for (const wchar_t* row : {rows::kIcon, rows::kApplication, rows::kDatabase})
      worker->SetStatus(row, L"待機");
    worker->ReleaseInstallFolders();
  }
};

TEST_F(OwnFoldersTest, NewFoldersAreMadeWithTheirSecurityInTheCreateCall) {
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media" : "server");
    Reset();
    Run(media);
    EXPECT_EQ(system.security[kParent], os::FolderSecurity::AdministratorsOnly);
    EXPECT_EQ(system.security[kRoot], os::FolderSecurity::UsersCreate);
    EXPECT_LT(IndexOf(system.log, L"CreateFolder " + kParent),
              IndexOf(system.log, L"CreateFolder " + kRoot));
    // Never inherited first and set afterwards.
    EXPECT_EQ(CountLog(L"Protect"), 0u);
    EXPECT_EQ(system.Content(paths::kDatabase), "db");
  }
}

// An earlier installation, made elevated, is used in place: the folders
// keep their owner and get their DACL again, the files stay.
TEST_F(OwnFoldersTest, AFolderOfATrustedOwnerIsUsedInPlace) {
  for (const wchar_t* owner : {L"S-1-5-32-544", L"S-1-5-18",
                               L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
    SCOPED_TRACE(owner);
    Reset();
    Installed();
    system.owners[kParent] = owner;
    system.owners[kRoot] = owner;
    Answer({ui::mb::IdNo, ui::mb::IdNo});
    Run(false);
    EXPECT_EQ(CountLog(L"Rename"), 0u);
    EXPECT_EQ(CountLog(L"CreateFolder"), 0u);
    EXPECT_EQ(system.security[kParent], os::FolderSecurity::AdministratorsOnly);
    EXPECT_EQ(system.security[kRoot], os::FolderSecurity::UsersCreate);
    EXPECT_EQ(system.owners[kRoot], owner);
    EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
    EXPECT_EQ(Row(rows::kDatabase), L"既にファイルが存在している為、スキップ");
  }
}

// A folder that a user made may still be open in a handle of theirs with the
// right to change its DACL, and what they made inside keeps their rights: it
// is moved aside, and only the user's database comes along (as content).
TEST_F(OwnFoldersTest, AFolderOfAUserIsMovedAsideAndTheDatabaseCarriedOver) {
  const struct {
    const char* name;
    bool parentIsTheUsers;
    std::wstring earlierRoot;  // where the earlier install folder ends up
  } cases[] = {
      {"install folder", false, kRootAside},
      {"its parent", true, kParentAside + L"\\KOUJI"},
  };
  for (const bool media : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (media ? " (media)" : " (server)"));
      Reset();
      Installed();
      system.owners[c.parentIsTheUsers ? kParent : kRoot] = kUser;
      // The first database question: No, the carried database stays.
      Answer({ui::mb::IdNo});

      Run(media);

      EXPECT_EQ(system.Content(c.earlierRoot + L"\\MORIVANE_Database.accdb"), "db-old");
      EXPECT_EQ(system.Content(c.earlierRoot + L"\\MORIVANE_Aprication.accdb"), "app-old");
      EXPECT_EQ(system.security[kParent], os::FolderSecurity::AdministratorsOnly);
      EXPECT_EQ(system.security[kRoot], os::FolderSecurity::UsersCreate);
      EXPECT_TRUE(Contains(system.log, L"CreateFolder " + kRoot));
      EXPECT_EQ(system.owners.count(kRoot) + system.owners.count(kParent), 0u);
      // Copied, not moved: the folder moved aside keeps its database.
      EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
      EXPECT_EQ(Row(rows::kDatabase), L"既にファイルが存在している為、スキップ");
      EXPECT_EQ(Row(rows::kApplication), L"完了");
      EXPECT_EQ(system.Content(paths::kApplication), "app");
      EXPECT_EQ(system.Content(paths::kIcon), "icon");
    }
  }
}

// Only the plain file comes along: not what a link leads to, not a file that
// is also someone else's under a second name. The installation goes on
// without it.
TEST_F(OwnFoldersTest, ADatabaseBehindALinkOrASecondNameIsNotCarriedOver) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "second name");
    Reset();
    Installed();
    system.owners[kRoot] = kUser;
    (link ? system.fileLinks : system.secondNames).insert(paths::kDatabase);
    Run(false);
    EXPECT_EQ(system.Content(paths::kDatabase), "db") << "downloaded, not carried";
    EXPECT_EQ(Row(rows::kDatabase), L"完了");
    EXPECT_EQ(system.Content(kRootAside + L"\\MORIVANE_Database.accdb"), "db-old");
  }
}

// Nothing the user made at the parent's name stops the installation: a file
// goes aside like a folder.
TEST_F(OwnFoldersTest, AFileAtTheParentsNameIsMovedAside) {
  Reset();
  system.AddFile(kParent, "a user's file");
  Run(false);
  EXPECT_EQ(system.Content(kParentAside), "a user's file");
  EXPECT_EQ(Row(rows::kIcon), L"完了");
  EXPECT_EQ(system.Content(paths::kDatabase), "db");
}

// A folder that cannot be moved aside (a file in it is open) is neither used
// nor written in: the icon's row says why, in either mode.
TEST_F(OwnFoldersTest, AFolderThatCannotBeMovedAsideStopsTheFileStage) {
  for (const bool media : {false, true}) {
    for (const bool parent : {false, true}) {
      SCOPED_TRACE(std::string(parent ? "parent" : "install folder") +
                   (media ? " (media)" : " (server)"));
      Reset();
      Installed();
      const std::wstring& folder = parent ? kParent : kRoot;
      system.owners[folder] = kUser;
      system.lockedFiles.insert(paths::kDatabase);

      Run(media);

      EXPECT_EQ(Row(rows::kIcon), folder + kNotMoved);
      EXPECT_EQ(Row(rows::kApplication), L"待機");
      EXPECT_EQ(Row(rows::kDatabase), L"待機");
      EXPECT_EQ(CountLog(L"CreateFile"), 0u);
      EXPECT_EQ(CountLog(L"Protect " + folder), 0u);
      EXPECT_TRUE(http.requests.empty());
      EXPECT_EQ(system.Content(paths::kDatabase), "db-old");
      EXPECT_EQ(system.owners[folder], kUser);
    }
  }
}

// A temporary's name is new in every run: what earlier runs left, or what
// someone planted at the names they used, is removed where it can be and is
// otherwise in nobody's way.
TEST_F(OwnFoldersTest, TemporariesHaveANameOfTheRunAndLeftoversAreInNobodysWay) {
  const std::wstring ours = TemporaryFor(std::wstring(paths::kIcon));
  EXPECT_EQ(ours, kRoot + L"\\~MORIVANE.ico." + system.randomText.substr(0, 16) + L".MoriVane.tmp");
  const std::wstring legacy = kRoot + L"\\~MORIVANE.ico.MoriVane.tmp";
  const std::wstring earlier = kRoot + L"\\~MORIVANE.ico.00FF00FF00FF00FF.MoriVane.tmp";
  const std::wstring stuck = kRoot + L"\\~MORIVANE_Database.accdb.1234.MoriVane.tmp";
  const std::wstring notOurs = kRoot + L"\\~MORIVANE.ico.notes.MoriVane.tmp";
  Reset();
  InstallFolders();
  for (const std::wstring& path : {legacy, earlier, stuck, notOurs}) system.AddFile(path, "left");
  system.fileLinks.insert(stuck);
  // A link that the system cannot remove without touching what it leads to.
  system.allow = [&](const std::wstring& op, const std::wstring& path) {
    return !(op == L"Remove" && path == stuck);
  };
  Run(false);
  EXPECT_EQ(Row(rows::kIcon), L"完了");
  EXPECT_EQ(Row(rows::kDatabase), L"完了");
  EXPECT_FALSE(system.FileExists(legacy));
  EXPECT_FALSE(system.FileExists(earlier));
  EXPECT_TRUE(system.FileExists(stuck));
  EXPECT_TRUE(system.FileExists(notOurs));
  EXPECT_EQ(CountLog(L"Remove " + stuck), 1u) << "tried once, not waited for";

  const struct {
    const wchar_t* entry;
    bool ours;
  } names[] = {
      {L"~MORIVANE.ico.MoriVane.tmp", true},
      {L"~MORIVANE.ico.0A1b.MoriVane.tmp", true},
      {L"~MORIVANE.ico..MoriVane.tmp", false},
      {L"~MORIVANE.ico.x.MoriVane.tmp", false},
      {L"~MORIVANE.ico.0A.tmp", false},
      {L"MORIVANE.ico.0A.MoriVane.tmp", false},
      {L"~MORIVANE_Database.accdb.0A.MoriVane.tmp", false},
  };
  for (const auto& n : names) EXPECT_EQ(IsTemporaryOf(n.entry, L"MORIVANE.ico"), n.ours) << n.entry;
}

}  // namespace
