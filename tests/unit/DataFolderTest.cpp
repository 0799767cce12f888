// The installer's own folder in ProgramData: whatever a user planted at its
// name, there is one, and nothing is done through what was planted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/folders/DataFolder.h"
#include "tests/fakes/FakeSystem.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using testing_support::Contains;

const std::wstring kProgramData = L"C:\\ProgramData";
const std::wstring kName = kProgramData + L"\\MoriVane";
// A SID in the form of an ordinary account, used as the owner of whatever is planted.
const std::wstring kUser = L"S-1-5-21-1-2-3-1001";

// Each row plants something at the name, opens the data folder once and then looks at three
// things: which folder came out, what the log says and what became of the planted object. A name
// that cannot be freed is passed over for the next suffix, first .1 and then .2.
TEST(DataFolderTest, WhatIsPlantedAtTheNameIsRemovedMovedAsideOrPassedOver) {
  const struct {
    const char* what;
    // Runs on a system that holds only ProgramData, before that system is installed for the code
    // under test.
    std::function<void(FakeSystem&)> plant;
    std::wstring folder;                      // the data folder that results
    std::vector<std::wstring> steps;          // some of the log's lines
    // Takes the system by non-const reference because one row reads the owners with operator[].
    std::function<bool(FakeSystem&)> stayed;  // what was planted, as it is afterwards
  } cases[] = {
      {"nothing",
       [](FakeSystem&) {},
       kName,
       {L"folder " + kName + L": created"},
       [](FakeSystem&) { return true; }},
      {"a link, removable",
       [](FakeSystem& s) { s.links[kName] = kUser; },
       kName,
       {L"data folder " + kName + L": a link, removed", L"folder " + kName + L": created"},
       [](FakeSystem& s) { return !s.links.count(kName); }},
      // Wine opens what a Unix link leads to even when asked for the link.
      {"a link that cannot be removed",
       [](FakeSystem& s) {
         s.links[kName] = kUser;
         // Refuses one operation on one path. Creating the folder under the name with .1 must
         // still be allowed, or the row could not end there.
         s.allow = [](const std::wstring& op, const std::wstring& path) {
           return !(op == L"Remove" && path == kName);
         };
       },
       kName + L".1",
       {L"data folder " + kName + L": a link that cannot be removed, not used",
        L"folder " + kName + L".1: created", L"data folder: " + kName + L".1"},
       [](FakeSystem& s) { return s.links.count(kName) == 1; }},
      {"two links that cannot be removed",
       [](FakeSystem& s) {
         s.links[kName] = kUser;
         s.links[kName + L".1"] = kUser;
         // Here removal is refused on every path, so both links stay and the third name is the
         // first one free.
         s.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Remove"; };
       },
       kName + L".2",
       {L"data folder: " + kName + L".2"},
       [](FakeSystem& s) { return s.links.size() == 2; }},
      {"a user's folder",
       [](FakeSystem& s) {
         s.directories.insert(kName);
         s.owners[kName] = kUser;
         // The file shows that the folder is moved with its contents: afterwards it must be found
         // under the .old name and no longer under the original one.
         s.AddFile(kName + L"\\MoriVaneInstaller.log", "theirs");
       },
       kName,
       {L"folder " + kName + L": owner " + kUser + L", moved aside to MoriVane.20261215090507.old",
        L"folder " + kName + L": created"},
       [](FakeSystem& s) {
         return s.Content(kName + L".20261215090507.old\\MoriVaneInstaller.log") == "theirs" &&
                !s.files.count(kName + L"\\MoriVaneInstaller.log");
       }},
      {"a user's folder that cannot be moved",
       [](FakeSystem& s) {
         s.directories.insert(kName);
         s.owners[kName] = kUser;
         s.AddFile(kName + L"\\open.txt", "open");
         // One locked file inside is enough to keep the folder from being moved. It then stays
         // with its owner, and the installer takes the next name.
         s.lockedFiles.insert(kName + L"\\open.txt");
       },
       kName + L".1",
       {L"folder " + kName + L".1: created"},
       [](FakeSystem& s) { return s.owners[kName] == kUser; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    system.directories.insert(kProgramData);
    c.plant(system);
    // The folder below is declared after the system and this guard, so it is released before
    // either of them goes.
    ScopedSystem scoped(system);
    std::vector<std::wstring> steps;
    const std::unique_ptr<os::Folder> folder = OpenDataFolder(steps);
    EXPECT_EQ(folder->Path(), c.folder);
    EXPECT_EQ(system.security[c.folder], os::FolderSecurity::AdministratorsOnly);
    // In the row with the movable folder this name had an owner entry before the call. It must
    // have left together with the old folder, not passed to the new one.
    EXPECT_EQ(system.owners.count(c.folder), 0u);
    // Each line is looked for on its own, so other lines in the log and their order do not matter.
    for (const std::wstring& step : c.steps) EXPECT_TRUE(Contains(steps, step)) << step;
    EXPECT_TRUE(c.stayed(system));
  }
}

}  // namespace
