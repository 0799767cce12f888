#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/download/ServerAddress.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/TThreadAppData.h"
#include "installer/wizard/WizardFrontEnd.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeSystem.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace testing_support {

// Sees every model change of a control, on the thread that makes it.
class CallbackPeer : public ui::Peer {
 public:
  explicit CallbackPeer(std::function<void(ui::Property)> onChange)
      : onChange_(std::move(onChange)) {}
  void Changed(ui::Property property) override { onChange_(property); }

 private:
  std::function<void(ui::Property)> onChange_;
};

inline void Watch(ui::TControl& control, std::function<void(ui::Property)> onChange) {
  control.SetPeer(std::make_unique<CallbackPeer>(std::move(onChange)));
}

// The status of the named row (exact name), or "<none>".
inline std::wstring StatusOf(const std::vector<std::wstring>& lines, const std::wstring& row) {
  for (const std::wstring& line : lines)
    if (ui::TValueListEditor::NameOf(line) == row) return ui::TValueListEditor::ValueOf(line);
  return L"<none>";
}

inline std::vector<std::wstring> WaitingRows() {
  return {L"Icon=待機", L"Application=待機", L"Database=待機", L"Runtime=待機"};
}

inline bool Contains(const std::vector<std::wstring>& log, const std::wstring& entry) {
  for (const std::wstring& e : log)
    if (e == entry) return true;
  return false;
}

// Position of the first entry that starts with the prefix, or npos.
inline size_t IndexOf(const std::vector<std::wstring>& log, const std::wstring& prefix) {
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind(prefix, 0) == 0) return i;
  return std::wstring::npos;
}

// Position of the rename that put a file at the destination, or npos.
inline size_t IndexOfMoveTo(const std::vector<std::wstring>& log, const std::wstring& destination) {
  const std::wstring suffix = L" -> " + destination;
  for (size_t i = 0; i < log.size(); ++i) {
    const std::wstring& e = log[i];
    if (e.rfind(L"Rename ", 0) == 0 && e.size() >= suffix.size() &&
        e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0)
      return i;
  }
  return std::wstring::npos;
}

// A worker on a headless application, with an in-memory machine and server.
// Its operations may be called straight from the test (the UI thread), where
// every hand-off runs at once, or run as a job on its own thread.
class WorkerFixture : public ::testing::Test {
 protected:
  WorkerFixture() {
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless = platform.get();
    app = std::make_unique<ui::TApplication>(std::move(platform));
    app->Initialize();
    headless->OnMessageBox = [this](const ui::HeadlessPlatform::ShownBox&) {
      if (answers.empty()) return 0;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    Watch(grid, [this](ui::Property) {
      allChangesOnUiThread = allChangesOnUiThread && app->OnUiThread();
      for (const std::wstring& line : grid.Strings()) {
        const std::wstring name = ui::TValueListEditor::NameOf(line);
        auto& seen = history[name];
        const std::wstring value = ui::TValueListEditor::ValueOf(line);
        if (seen.empty() || seen.back() != value) seen.push_back(value);
      }
    });
    worker = std::make_unique<TThreadAppData>(http, frontEnd);
  }
  ~WorkerFixture() override { worker.reset(); }

  void AddRows() {
    for (const std::wstring& line : WaitingRows()) worker->AddStatusRow(line);
  }
  std::wstring Row(const std::wstring& name) const { return StatusOf(grid.Strings(), name); }
  // Every status that the row showed, in order, without repeats.
  std::vector<std::wstring> History(const std::wstring& name) { return history[name]; }
  const std::vector<ui::HeadlessPlatform::ShownBox>& Boxes() const { return headless->Boxes; }
  void Answer(std::initializer_list<int> replies) { answers.assign(replies); }
  void InstallFolders() {
    system.directories.insert(paths::kInstallParent);
    system.directories.insert(paths::kInstallRoot);
  }
  size_t CountLog(const std::wstring& prefix) const {
    size_t n = 0;
    for (const std::wstring& e : system.log) n += e.rfind(prefix, 0) == 0;
    return n;
  }

  FakeSystem system;
  ScopedSystem scoped{system};
  FakeHttpClient http;
  ui::TValueListEditor grid{nullptr, L"ValueListEditor1"};
  WizardFrontEnd frontEnd{grid};
  std::map<std::wstring, std::vector<std::wstring>> history;
  bool allChangesOnUiThread = true;
  std::deque<int> answers;
  ui::HeadlessPlatform* headless = nullptr;
  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<TThreadAppData> worker;
};

// A worker whose three files wait both on the server and on the media, with
// its waiting rows: a file stage of either source can run.
class BothSourcesFixture : public WorkerFixture {
 protected:
  BothSourcesFixture() {
    AddRows();
    const std::wstring base = std::wstring(kServerAddress) + L"/morivane";
    http.Serve(base + L"/_Icon/MORIVANE.ico", "icon");
    http.Serve(base + L"/_Application/MORIVANE_Aprication.accdb", "app");
    http.Serve(base + L"/A001/MORIVANE_Database.accdb", "db");
    system.directories.insert(L"Data");
    system.directories.insert(L"Data\\A001");
    system.AddFile(L"Data\\MORIVANE.ico", "icon");
    system.AddFile(L"Data\\A001\\MORIVANE_Aprication.accdb", "app");
    system.AddFile(L"Data\\A001\\MORIVANE_Database.accdb", "db");
  }
  void Run(bool media) {
    if (media)
      worker->CopyAppFiles(L"A001");
    else
      worker->DownloadAppFiles(L"A001");
  }
};

}  // namespace testing_support
