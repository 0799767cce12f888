/*
 * Checks when the desktop shortcut is written, what it contains, and how the form's completion
 * handler behaves around it. The fixture runs a headless application over fake HTTP, system and
 * shell links, with the product already installed and its folder held open. A test changes one
 * condition, makes the call and reads the outcome from the log of COM calls, the fake files and
 * the boxes shown. An empty COM log means that the shortcut was given up before any shell link
 * work began.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "installer/job/DesktopShortcut.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/TThreadAppData.h"
#include "installer/wizard/TInstallerForm.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeShellLinks.h"
#include "tests/fakes/FakeSystem.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace {

const std::wstring kName = L"工事台帳作成システム【MORIVane】.lnk";
const std::wstring kLink = L"C:\\Users\\Public\\Desktop\\" + kName;

class DesktopShortcutTest : public ::testing::Test {
 protected:
  DesktopShortcutTest() {
    // Set before the form is created, so that a client made through the factory is a fake from the
    // start.
    net::SetHttpClientFactory(
        [](const net::TlsHandler&) { return std::make_unique<FakeHttpClient>(); });
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    // The pointer has to be taken before the move, which leaves the local one empty. The tests
    // read the boxes through it.
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    app->Initialize();
    form = app->CreateForm<TInstallerForm>();
    // The file stage has installed the application, and the worker holds
    // its folder.
    system.directories.insert(paths::kInstallParent);
    system.directories.insert(paths::kInstallRoot);
    system.AddFile(paths::kApplication, "application");
    // Opened last, once the folder exists in the fake system.
    installFolder = system.OpenFolder(paths::kInstallRoot);
  }
  // The folder is released while the fake system still stands, and the application is gone before
  // the factory is taken away.
  ~DesktopShortcutTest() override {
    installFolder.reset();
    app.reset();
    net::SetHttpClientFactory(nullptr);
  }

  // The link file that was saved, or nothing.
  std::optional<std::wstring> Saved() const {
    // Gives the path of the first Save entry. Five characters are cut in front, the length of
    // "Save ", and six at the end, so whatever the fake logs after the path must keep that length.
    for (const std::wstring& call : com.log)
      if (call.rfind(L"Save ", 0) == 0) return call.substr(5, call.size() - 5 - 6);
    return std::nullopt;
  }

  FakeSystem system;
  // Members are built in this order and before the constructor's body: each fake exists before the
  // guard that installs it, and both are in place when the application starts.
  ScopedSystem installedSystem{system};
  FakeShellLinks com;
  ScopedShellLinks installedLinks{com};
  ui::HeadlessPlatform* headless;
  std::unique_ptr<ui::TApplication> app;
  TInstallerForm* form;
  std::unique_ptr<os::Folder> installFolder;
};

TEST_F(DesktopShortcutTest, WritesTheApplicationShortcutOnTheAllUsersDesktop) {
  PlaceDesktopShortcut(form->FrontEnd(), installFolder.get());
  EXPECT_EQ(Saved(), kLink);
  // The positions are part of the check. Another COM call logged before these four would shift
  // them, and at() throws if the log is too short.
  EXPECT_EQ(com.log.at(3), L"SetPath C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Aprication.accdb");
  EXPECT_EQ(com.log.at(4), L"SetWorkingDirectory C:\\MORIVANE_KENSETU_A\\KOUJI\\");
  EXPECT_EQ(com.log.at(5), L"SetArguments /runtime");
  EXPECT_EQ(com.log.at(6), L"SetIconLocation C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE.ico,0");
  EXPECT_EQ(com.log.back(), L"CoUninitialize");
  EXPECT_TRUE(headless->Boxes.empty());
}

TEST_F(DesktopShortcutTest, NoShortcutPointsToAMissingApplication) {
  // Only the file goes; the install folder stays held, so the missing application alone must stop
  // the shortcut.
  system.files.erase(paths::kApplication);
  PlaceDesktopShortcut(form->FrontEnd(), installFolder.get());
  EXPECT_TRUE(com.log.empty());
  EXPECT_FALSE(system.FileExists(kLink));
  EXPECT_TRUE(headless->Boxes.empty());
}

TEST_F(DesktopShortcutTest, AnExistingFileOfThatNameIsLeftAloneWithoutABox) {
  system.AddFile(kLink, "someone else's shortcut");
  PlaceDesktopShortcut(form->FrontEnd(), installFolder.get());
  EXPECT_TRUE(com.log.empty());
  EXPECT_EQ(system.Content(kLink), "someone else's shortcut");
  EXPECT_TRUE(headless->Boxes.empty());
}

TEST_F(DesktopShortcutTest, AFolderOfThatNameDoesNotCountAsTheShortcut) {
  // Unlike a file of that name, a folder does not stop the attempt, and Save is still called with
  // the same path.
  system.directories.insert(kLink);
  PlaceDesktopShortcut(form->FrontEnd(), installFolder.get());
  EXPECT_EQ(Saved(), kLink);
}

// A bare file name would be saved into the current directory (the media, or
// wherever the installer was started).
TEST_F(DesktopShortcutTest, WithoutADesktopFolderNoShortcutIsWritten) {
  for (const std::optional<std::wstring>& desktop :
       {std::optional<std::wstring>(), std::optional<std::wstring>(L"")}) {
    // No answer and an empty answer are treated alike. The log is shared by both rounds, so it
    // must still be empty after the second.
    system.desktop = desktop;
    PlaceDesktopShortcut(form->FrontEnd(), installFolder.get());
    EXPECT_TRUE(com.log.empty());
    EXPECT_TRUE(headless->Boxes.empty());
  }
}

// The target is looked at through the install folder that the worker holds,
// without following a link: none held, or an application that is a link
// (which the shell would follow, elevated, when it looks the path up), gets
// no shortcut, though a file answers at the path.
TEST_F(DesktopShortcutTest, TheTargetIsCheckedThroughTheHeldInstallFolder) {
  // The application file is present here, so the missing folder is the only reason for writing
  // nothing.
  PlaceDesktopShortcut(form->FrontEnd(), nullptr);
  EXPECT_TRUE(com.log.empty());

  system.fileLinks.insert(paths::kApplication);
  PlaceDesktopShortcut(form->FrontEnd(), installFolder.get());
  EXPECT_TRUE(com.log.empty());
  // Shows that a plain check of the path would have let the link pass.
  EXPECT_TRUE(system.FileExists(paths::kApplication));
  EXPECT_TRUE(headless->Boxes.empty());
}

// What the system answers for the desktop, and the folder the form must make of it.
struct DesktopCase {
  std::optional<std::wstring> system;
  std::wstring folder;
};

class CommonDesktopFolder : public DesktopShortcutTest,
                            public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(CommonDesktopFolder, EndsInOneBackslashOrIsEmpty) {
  system.desktop = GetParam().system;
  EXPECT_EQ(form->GetCommonDesktopFolder(), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Answers, CommonDesktopFolder,
                         ::testing::Values(DesktopCase{L"C:\\Users\\Public\\Desktop",
                                                       L"C:\\Users\\Public\\Desktop\\"},
                                           DesktopCase{L"D:\\", L"D:\\"},
                                           DesktopCase{std::nullopt, L""}, DesktopCase{L"", L""}));

TEST_F(DesktopShortcutTest, AnUnexpectedErrorIsShownAndNotThrown) {
  // Takes away the fake that the fixture installed. The resulting failure must end in one box with
  // the stop icon and not reach the caller.
  os::SetShellLinks(nullptr);
  EXPECT_NO_THROW(PlaceDesktopShortcut(form->FrontEnd(), installFolder.get()));
  ASSERT_EQ(headless->Boxes.size(), 1u);
  EXPECT_EQ(headless->Boxes[0].flags, ui::mb::Ok | ui::mb::IconStop);
}

class CompletionHandlerTest : public DesktopShortcutTest {
 protected:
  // Plays the end of the worker by calling the handler directly. The fixture gives up its own hold
  // first, and the worker then takes the folders itself, because the shortcut needs an install
  // folder that is held.
  void Complete(bool stopRequested) {
    installFolder.reset();
    TThreadAppData worker(*form->IdHTTP, form->FrontEnd());
    ASSERT_TRUE(worker.EnsureInstallFolders());
    if (stopRequested) worker.Terminate();
    form->ThreadAppDataTerminate(&worker);
  }
};

TEST_F(CompletionHandlerTest, PlacesTheShortcutWhenNoStopWasRequested) {
  Complete(false);
  EXPECT_EQ(Saved(), kLink);
  EXPECT_TRUE(form->Button_Exit->Visible());
  EXPECT_FALSE(form->Button_Cancel->Visible());
}

TEST_F(CompletionHandlerTest, PlacesNoShortcutAfterAStopRequest) {
  Complete(true);
  EXPECT_TRUE(com.log.empty());
  EXPECT_TRUE(form->Button_Exit->Visible());
}

TEST_F(CompletionHandlerTest, ShowsFinishEvenWhenTheShortcutFails) {
  // Only the save fails, so the handler gets as far as it can. The error costs one box, and the
  // exit button must appear all the same, or the user could not finish.
  com.saveResult = os::kEAccessDenied;
  Complete(false);
  EXPECT_EQ(headless->Boxes.size(), 1u);
  EXPECT_TRUE(form->Button_Exit->Visible());
}

}  // namespace
