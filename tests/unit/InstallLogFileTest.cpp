// The program's log file: nothing before the installation starts, then the
// run's header and what was kept, in the installer's own folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "installer/log/InstallLog.h"
#include "installer/log/InstallLogFile.h"
#include "installer/start/InstallerMain.h"
#include "installer/wizard/TInstallerForm.h"
#include "os/Text.h"
#include "tests/fakes/FakeLogSink.h"
#include "tests/fakes/FakeShellLinks.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using namespace testing_support;
using ui::mb::IdNo;
using ui::mb::IdOk;
using ui::mb::IdYes;

const std::wstring kProgramData = L"C:\\ProgramData";
const std::wstring kDataFolder = kProgramData + L"\\MoriVane";
const std::wstring kLog = kDataFolder + L"\\MoriVaneInstaller.log";

// The whole program (InstallerMain) on a machine with ProgramData, its window
// worked by a user on another thread, each step on the UI thread.
class InstallLogFileTest : public ::testing::Test {
 protected:
  InstallLogFileTest() {
    system.directories.insert(kProgramData);
    // The registry route with Access present keeps the runtime stage short;
    // the server answers nothing, so the files fail at once.
    system.architecture = os::kArchitectureIntel;
    system.registryKeys.insert(L"Software\\Microsoft\\Office\\16.0\\Access");
    net::SetHttpClientFactory(
        [](const net::TlsHandler&) { return std::make_unique<FakeHttpClient>(); });
  }
  ~InstallLogFileTest() override { net::SetHttpClientFactory(nullptr); }

  // One run of the program, with the log that it sets up; the boxes it showed.
  std::vector<ui::HeadlessPlatform::ShownBox> RunProgram(const std::function<void()>& user) {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    ui::HeadlessPlatform& headless = *platform;
    headless.OnMessageBox = [this](const ui::HeadlessPlatform::ShownBox&) {
      const std::lock_guard lock(answersLock);
      if (answers.empty()) return 0;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    std::vector<ui::HeadlessPlatform::ShownBox> boxes;
    {
      ui::TApplication app(std::move(platform));
      install_log::LogFile log;
      ScopedLogSink scopedLog(log);
      std::thread userThread(user);
      EXPECT_EQ(InstallerMain(app), 0);
      userThread.join();
      logPath = install_log::FilePath();
      boxes = headless.Boxes;
    }
    return boxes;
  }
  static void OnUi(const std::function<void()>& step) { ui::TThread::Synchronize(nullptr, step); }
  static bool WaitOnUi(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      bool met = false;
      OnUi([&] { met = condition(); });
      if (met) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Answer(std::initializer_list<int> replies) {
    const std::lock_guard lock(answersLock);
    answers.assign(replies);
  }
  // Page 1 to page 2 with an account code.
  static void ToPageTwo() {
    InstallerForm->RadioButton1->Click();
    InstallerForm->Button_Next->Click();
    InstallerForm->Edit_AccountCode->SetText(L"A001");
  }
  FakeSystem system;
  ScopedSystem scoped{system};
  FakeShellLinks shellLinks;
  ScopedShellLinks scopedLinks{shellLinks};
  std::wstring logPath;  // the log's file as the program ended
  std::mutex answersLock;
  std::deque<int> answers;
};

// Closed on page 1, and on page 2 after the start was declined: no folder is
// made or opened, nothing is written, and the lines logged are gone.
TEST_F(InstallLogFileTest, AWizardClosedBeforeTheInstallationLeavesNoTrace) {
  for (const int page : {1, 2}) {
    SCOPED_TRACE(page);
    const auto files = system.files;
    const auto directories = system.directories;
    system.log.clear();
    Answer(page == 1 ? std::initializer_list<int>{IdYes} : std::initializer_list<int>{IdNo, IdYes});
    const auto boxes = RunProgram([&] {
      OnUi([&] {
        if (page == 2) {
          ToPageTwo();
          InstallerForm->Button_Next->Click();
        }
        InstallerForm->Close();
      });
    });
    EXPECT_EQ(boxes.size(), static_cast<size_t>(page));
    EXPECT_EQ(system.log, std::vector<std::wstring>{});  // all but looks at names
    EXPECT_TRUE(system.heldFolders.empty());
    EXPECT_EQ(system.files, files);
    EXPECT_EQ(system.directories, directories);
    EXPECT_EQ(logPath, L"");
  }
}

// An earlier run's log, then this run: its header, the questions of page 2 in
// the order asked, and the installation after them.
TEST_F(InstallLogFileTest, WhatWasKeptFollowsTheHeaderWhenTheInstallationStarts) {
  system.directories.insert(kDataFolder);
  system.AddFile(kLog, "\xEF\xBB\xBF=== an earlier run\r\n");
  Answer({IdOk, IdNo, IdYes});
  bool untouchedBeforeTheStart = false;
  bool guardHeld = false;
  RunProgram([&] {
    OnUi([&] {
      ToPageTwo();
      InstallerForm->Edit_AccountCode->SetText(L"");
      InstallerForm->Button_Next->Click();  // the error box
      InstallerForm->Edit_AccountCode->SetText(L"A001");
      InstallerForm->Button_Next->Click();  // No
      untouchedBeforeTheStart =
          system.log.empty() && system.Content(kLog) == "\xEF\xBB\xBF=== an earlier run\r\n";
      guardHeld = system.guardsHeld == 1;
      InstallerForm->Button_Next->Click();  // Yes
    });
    EXPECT_TRUE(WaitOnUi([] { return InstallerForm->Button_Exit->Visible(); }));
    OnUi([] { InstallerForm->Button_Exit->Click(); });
  });

  EXPECT_TRUE(untouchedBeforeTheStart);
  // The one-installer guard, held for the whole run.
  EXPECT_TRUE(guardHeld);
  EXPECT_EQ(system.guardsHeld, 0);
  EXPECT_EQ(system.security[kDataFolder], os::FolderSecurity::AdministratorsOnly);
  EXPECT_EQ(logPath, kLog);
  const std::string text = system.Content(kLog);
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
  FakeLogSink read;
  read.text = text.substr(3);
  const std::vector<std::wstring> lines = read.Lines();
  const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.begin() + 7),
            (std::vector<std::wstring>{
                L"=== an earlier run",
                L"=== 2026-12-15 09:05:07 MoriVaneInstaller 1.0.0.4, Windows 10.0.19045 32-bit "
                L"(x86), program " +
                    bits + L"-bit, server mode " + MORIVANE_SERVER,
                L"single-instance guard: private namespace MORIVane\\Installer",
                L"question \"エラー\": OK",
                L"question \"MORIVaneのインストール\": No",
                L"question \"MORIVaneのインストール\": Yes",
                L"folder " + kDataFolder + L": taken over",
            }));
  EXPECT_EQ(lines.at(7), L"job: server mode, account code A001");
  EXPECT_EQ(lines.back(), L"program ends");
  EXPECT_TRUE(Contains(lines, L"job ended"));
}

// Without a folder of ours there is no log, and the installation goes on.
TEST(InstallLogFileStartTest, WithoutTheFolderThereIsNoLog) {
  struct Case {
    const char* what;
    std::function<void(FakeSystem&)> plant;
  };
  const Case cases[] = {
      {"no ProgramData", [](FakeSystem& s) { s.programData.reset(); }},
      {"nothing can be made there",
       [](FakeSystem& s) {
         s.allow = [](const std::wstring& op, const std::wstring&) {
           return op != L"CreateFolder";
         };
       }},
      {"an earlier folder not taken over, and none can be made",
       [](FakeSystem& s) {
         s.directories.insert(kDataFolder);
         s.allow = [](const std::wstring& op, const std::wstring&) {
           return op != L"Protect" && op != L"CreateFolder";
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem machine;
    machine.directories.insert(kProgramData);
    c.plant(machine);
    ScopedSystem scopedMachine(machine);
    install_log::LogFile file;
    EXPECT_TRUE(file.Append("kept\r\n"));
    file.Start();
    EXPECT_FALSE(file.Append("lost\r\n"));
    EXPECT_EQ(file.Path(), L"");
    EXPECT_FALSE(machine.files.count(kLog));
  }
}

// A link planted at the folder's name that cannot be removed (Wine shows a
// Unix link so) leaves the log beside it, and the log says where it is.
TEST(InstallLogFileStartTest, ALinkThatStaysAtTheFolderLeavesTheLogBesideIt) {
  FakeSystem machine;
  machine.directories.insert(kProgramData);
  machine.links[kDataFolder] = L"S-1-5-21-1-2-3-1001";
  machine.allow = [](const std::wstring& op, const std::wstring&) { return op != L"Remove"; };
  ScopedSystem scopedMachine(machine);
  install_log::LogFile file;
  EXPECT_TRUE(file.Append("kept\r\n"));
  file.Start();
  EXPECT_TRUE(file.Append("later\r\n"));
  const std::wstring beside = kDataFolder + L".1\\MoriVaneInstaller.log";
  EXPECT_EQ(file.Path(), beside);
  FakeLogSink read;
  read.text = machine.Content(beside).substr(3);
  const std::vector<std::wstring> lines = read.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], L"kept");
  EXPECT_EQ(lines[1], L"data folder " + kDataFolder + L": a link that cannot be removed, not used");
  EXPECT_EQ(lines[3], L"data folder: " + kDataFolder + L".1");
  EXPECT_EQ(lines[4], L"later");
  EXPECT_EQ(machine.links.count(kDataFolder), 1u);
}

}  // namespace
