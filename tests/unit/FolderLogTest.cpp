// The log file in a held folder: where its cap falls, and what it never writes
// or moves.
#include <gtest/gtest.h>

#include "os/FolderLog.h"
#include "tests/fakes/FakeSystem.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using testing_support::IndexOf;

const std::wstring kFolder = L"C:\\ProgramData\\MoriVane";
const std::wstring kName = L"MoriVaneInstaller.log";
const std::wstring kLog = kFolder + L"\\" + kName;
const std::wstring kOlder = kLog + L".1";
constexpr uint64_t kCap = 1024 * 1024;
const std::string kBom = "\xEF\xBB\xBF";

// A machine with the folder, and nothing in it.
class Machine : public FakeSystem {
 public:
  Machine() {
    directories.insert(L"C:\\ProgramData");
    directories.insert(kFolder);
  }
  bool Append(const std::string& text) {
    os::FolderLog log(OpenFolder(kFolder), kName, kCap);
    return log.Append(text);
  }
  // A log of `size` bytes that starts with its byte-order mark.
  void PutLog(uint64_t size) { AddFile(kLog, kBom + std::string(size - kBom.size(), 'x')); }
};

class FolderLogTest : public ::testing::Test {
 protected:
  bool Append(const std::string& text) { return system.Append(text); }
  void PutLog(uint64_t size) { system.PutLog(size); }

  Machine system;
};

TEST_F(FolderLogTest, ANewLogStartsWithAByteOrderMarkAndLaterTextsFollowIt) {
  EXPECT_TRUE(Append("a\r\n"));
  EXPECT_TRUE(Append("b\r\n"));
  EXPECT_EQ(system.Content(kLog), kBom + "a\r\nb\r\n");
  // An empty file is as good as none.
  system.AddFile(kLog, "");
  EXPECT_TRUE(Append("c\r\n"));
  EXPECT_EQ(system.Content(kLog), kBom + "c\r\n");
  EXPECT_EQ(os::FolderLog(system.OpenFolder(kFolder), kName, kCap).Path(), kLog);
}

// The log as it was before a run's text (200 bytes) is appended: the text
// goes in while the log stays within 1 MiB; otherwise the log becomes ".1" in
// place of the older one and the text starts a new log.
TEST_F(FolderLogTest, ATextThatWouldTakeTheLogPastTheCapStartsANewOne) {
  const std::string text = std::string(198, 'r') + "\r\n";
  struct Case {
    uint64_t before;  // 0: no log yet
    bool rotates;
  };
  const Case cases[] = {
      {kCap - text.size() - 1, false},
      {kCap - text.size(), false},  // exactly the cap afterwards
      {kCap - text.size() + 1, true},
      {kCap - 1, true},
      {kCap, true},
      {kCap + 1, true},  // left so by an older program
      {0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    system.files.clear();
    system.AddFile(kOlder, "older");
    if (c.before > 0) PutLog(c.before);
    const std::string before = system.Content(kLog);

    EXPECT_TRUE(Append(text));
    EXPECT_EQ(system.Content(kOlder), c.rotates ? before : "older");
    EXPECT_EQ(system.Content(kLog), c.rotates || c.before == 0 ? kBom + text : before + text);
  }
  // A text longer than the cap still goes into a new log, whole.
  system.files.erase(kLog);
  const std::string large(kCap + 10, 'L');
  EXPECT_TRUE(Append(large));
  EXPECT_EQ(system.Content(kLog), kBom + large);
}

// A log that is a link, has a second name, is read-only or is a folder is
// left as it is, even when it is over the cap: neither written nor moved to
// ".1". Nor is a log written past the cap when ".1" cannot be replaced.
TEST_F(FolderLogTest, ALogThatMayNotBeWrittenIsNeitherWrittenNorMoved) {
  struct Case {
    const char* what;
    std::function<void(FakeSystem&)> plant;
    bool renameTried;
  };
  const Case cases[] = {
      {"link", [](FakeSystem& s) { s.fileLinks.insert(kLog); }, false},
      {"second name", [](FakeSystem& s) { s.secondNames.insert(kLog); }, false},
      {"read-only", [](FakeSystem& s) { s.readOnlyFiles.insert(kLog); }, false},
      {"read-only .1", [](FakeSystem& s) { s.readOnlyFiles.insert(kOlder); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine machine;
    machine.PutLog(kCap);
    machine.AddFile(kOlder, "older");
    c.plant(machine);
    const auto files = machine.files;

    EXPECT_FALSE(machine.Append("text\r\n"));
    EXPECT_EQ(machine.files, files);
    EXPECT_EQ(IndexOf(machine.log, L"Rename ") != std::wstring::npos, c.renameTried);
    EXPECT_EQ(IndexOf(machine.log, L"OpenAppend "), std::wstring::npos);
  }
  Machine machine;
  machine.directories.insert(kLog);  // a folder of the log's name
  EXPECT_FALSE(machine.Append("text\r\n"));
  EXPECT_EQ(IndexOf(machine.log, L"OpenAppend "), std::wstring::npos);
}

// A write that fails leaves the log as it was, and the next text is written as
// if it had never been tried: a new log still starts with its byte-order mark.
TEST_F(FolderLogTest, AFailedWriteChangesNothing) {
  for (const std::string& earlier : {std::string(), kBom + "earlier\r\n"}) {
    SCOPED_TRACE(earlier);
    system.files.clear();
    if (!earlier.empty()) system.AddFile(kLog, earlier);
    system.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Write"; };
    EXPECT_FALSE(Append("lost\r\n"));
    EXPECT_EQ(system.Content(kLog), earlier);
    system.allow = [](const std::wstring&, const std::wstring&) { return true; };
    EXPECT_TRUE(Append("next\r\n"));
    EXPECT_EQ(system.Content(kLog), (earlier.empty() ? kBom : earlier) + "next\r\n");
  }
}

}  // namespace
