// The wizard's window destroyed at a random moment of the installation, a
// thousand times: while hand-offs are queued, while an overwrite question
// waits, while a download is running, or after the job. Every run must end,
// and the status board and the files must obey the worker's rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "installer/download/ServerAddress.h"
#include "installer/job/InstallerTexts.h"
#include "installer/job/StatusTexts.h"
#include "installer/wizard/TInstallerForm.h"
#include "os/Text.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeSystem.h"
#include "tests/unit/InstallerFixture.h"

namespace {

using testing_support::Watch;
using Clock = std::chrono::steady_clock;

const std::wstring kBase = std::wstring(kServerAddress) + L"/morivane";
// The 32-bit route with Access registered keeps the runtime stage short and
// free of files, so the rules below concern the file stage alone.
const std::wstring kAccessKey = L"Software\\Microsoft\\Office\\16.0\\Access";
// The order in which the rows must stand on the board. The three file rows come first, in the
// order of FileItems, and the runtime row last.
const wchar_t* const kRowOrder[] = {rows::kIcon, rows::kApplication, rows::kDatabase,
                                    rows::kRuntime};

struct FileItem {
  const wchar_t* row;
  const wchar_t* destination;
  std::wstring url;
  std::wstring source;
};

// The order is the order of the work: Check uses an item's index to tell how far the job had come
// when it was stopped.
std::vector<FileItem> FileItems() {
  return {
      {rows::kIcon, paths::kIcon, kBase + L"/_Icon/MORIVANE.ico", L"Data\\MORIVANE.ico"},
      {rows::kApplication, paths::kApplication, kBase + L"/_Application/MORIVANE_Aprication.accdb",
       L"Data\\A001\\MORIVANE_Aprication.accdb"},
      {rows::kDatabase, paths::kDatabase, kBase + L"/A001/MORIVANE_Database.accdb",
       L"Data\\A001\\MORIVANE_Database.accdb"},
  };
}

// An unset or empty variable gives the fallback. Text that is not a number gives 0, not the
// fallback, as strtoull does.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Ends the program when a run does not finish: a hung worker cannot be
// destroyed, so nothing else would end the test.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Loop(); }) {}
  ~Watchdog() {
    {
      // The flag is set under the lock so that the loop cannot test it, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Arm(std::string what, std::chrono::seconds limit) {
    {
      std::lock_guard lock(mutex_);
      what_ = std::move(what);
      deadline_ = Clock::now() + limit;
      armed_ = true;
    }
    // Wakes the loop, which may be waiting without a limit or for an older deadline, so that it
    // takes up the new one.
    cv_.notify_all();
  }
  // Needs no notification: the loop may still wake at the old deadline, but it then finds armed_
  // false and goes on to wait without a limit.
  void Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (armed_ && Clock::now() >= deadline_) {
        std::fprintf(stderr, "cancellation stress: hang in %s\n", what_.c_str());
        std::fflush(stderr);
        std::abort();
      }
      if (armed_)
        cv_.wait_until(lock, deadline_);
      else
        cv_.wait(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool armed_ = false;
  std::string what_;
  Clock::time_point deadline_;
  // Declared last because the thread starts in the constructor and uses the members above at once;
  // they must be initialised before it.
  std::thread thread_;
};

// AfterCompletion must stay the last value, since MakePlan draws from zero up to and including it.
enum class StopAt {
  AtOnce,
  AfterGridChanges,
  AfterBlocks,
  AfterMicroseconds,
  AtQuestion,  // once the worker has queued an overwrite question
  AfterCompletion
};

struct Plan {
  bool media;
  bool installed;
  StopAt stopAt;
  // Its unit depends on stopAt: a number of grid changes, of downloaded blocks, or of
  // microseconds.
  int stopParameter;
  bool closeAsks;  // through Cancel and the close question, or destroyed outright
  size_t blockSize;
  size_t bodySizes[3];
  uint32_t workerSeed;
};

// Counts how often the random stops hit the rare moments, so that the printed summary shows
// whether a series of runs really covered them.
struct Tally {
  size_t runs = 0;
  size_t stoppedBeforeRows = 0;
  size_t downloadsAfterStop = 0;
  size_t questionsAfterStop = 0;
  size_t stoppedAfterCompletion = 0;
};

std::string Narrow(const std::wstring& text) {
  return os::ToUtf8(text);
}

// The texts of a row whose work is not finished, waiting included. An empty status, meaning no
// such row, does not count, so callers that care must test for it separately.
bool Transitional(const std::wstring& status) {
  return status == status::kWaiting || status == status::kDownloading || status == status::kCopying;
}

// One installation from start to stop on its own fake machine. The constructor prepares the
// machine, Execute drives the wizard, and Check judges the result from copies that outlive the
// window.
class StressRun {
 public:
  StressRun(const Plan& plan, std::mt19937& uiRng) : plan_(plan), uiRng_(uiRng) {
    // Must be in place before the form is created, because Execute uses http_ right after that.
    // The pointer is only borrowed and is not valid once the window is destroyed.
    net::SetHttpClientFactory([this](const net::TlsHandler&) {
      auto client = std::make_unique<FakeHttpClient>();
      http_ = client.get();
      return client;
    });
    auto platform = std::make_unique<ui::HeadlessPlatform>();
    headless_ = platform.get();
    app_ = std::make_unique<ui::TApplication>(std::move(platform));
    app_->Initialize();
    headless_->OnMessageBox = [this](const ui::HeadlessPlatform::ShownBox& box) {
      return Respond(box);
    };

    system_.architecture = os::kArchitectureIntel;
    system_.registryKeys.insert(kAccessKey);
    const std::vector<FileItem> items = FileItems();
    for (size_t i = 0; i < items.size(); ++i) {
      // New content is one letter repeated, or nothing when the size is 0, while old content
      // starts with "old-". The two can never be equal, so Check can tell from a file's content
      // which version is there.
      fresh_[items[i].row] = std::string(plan.bodySizes[i], static_cast<char>('a' + i));
      old_[items[i].row] = "old-" + Narrow(items[i].row);
      if (plan.media) system_.AddFile(items[i].source, fresh_[items[i].row]);
      if (plan.installed) system_.AddFile(items[i].destination, old_[items[i].row]);
    }
    if (plan.media) {
      system_.directories.insert(L"Data");
      system_.directories.insert(L"Data\\A001");
    }
    if (plan.installed) {
      system_.directories.insert(paths::kInstallParent);
      system_.directories.insert(paths::kInstallRoot);
    }
  }
  ~StressRun() {
    // Must come first. Members are destroyed in reverse order, so without this reset lines_ and
    // history_, which the observers write, would be gone before the application.
    app_.reset();
    net::SetHttpClientFactory(nullptr);
  }

  // Drives the wizard to the installation, destroys the window at the planned
  // moment and returns what is wrong afterwards.
  std::vector<std::string> Execute(Tally& tally) {
    form_ = app_->CreateForm<TInstallerForm>();
    // Observes before the first click, so that no row change of the job is missed.
    Observe();
    if (!plan_.media)
      for (const FileItem& item : FileItems()) http_->Serve(item.url, fresh_[item.row]);
    http_->blockSize = plan_.blockSize;
    // Called for each block on the worker's side, so it has a generator of its own: std::mt19937
    // must not be shared between threads without a lock. The pause of 0 to 39 microseconds shifts
    // the worker against the UI thread from run to run.
    http_->onBlock = [this, rng = std::mt19937(plan_.workerSeed)](const FakeHttpClient::Request&,
                                                                  size_t) mutable {
      if (stopRequested_.load()) downloadAfterStop_.store(true);
      ++blocks_;
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40));
    };

    form_->RadioButton1->Click();
    form_->Button_Next->Click();
    form_->Edit_AccountCode->SetText(L"A001");
    form_->Button_Next->Click();  // the start question is answered Yes: the worker runs

    WaitForTheMoment();
    if (exitShown_)
      form_->Button_Exit->Click();
    else if (plan_.closeAsks)
      form_->Button_Cancel->Click();

    // What the board showed when the stop came: the worker cannot change it
    // from here on without the UI thread serving its hand-off.
    const std::vector<std::wstring> atStop = lines_;
    // Read before the window is destroyed, because the completion handler may still run during the
    // destruction. Check expects one completion in either case.
    const bool completedBeforeStop = completions_ > 0;
    // Set before the destruction starts, so that blocks and questions which arrive while the
    // window goes down are counted as coming after the stop.
    stopRequested_.store(true);
    app_->DestroyMainForm();

    ++tally.runs;
    tally.stoppedBeforeRows += atStop.empty();
    tally.downloadsAfterStop += downloadAfterStop_.load();
    tally.questionsAfterStop += questionAfterStop_;
    tally.stoppedAfterCompletion += completedBeforeStop;
    return Check(atStop, completedBeforeStop);
  }

 private:
  int Respond(const ui::HeadlessPlatform::ShownBox& box) {
    // The wizard's own questions are answered Yes, so the run always gets going and a close is
    // confirmed. Other boxes count as overwrite questions and get a short random delay and a
    // random answer, also after the stop.
    if (box.caption == L"確認" || box.caption == L"MORIVaneのインストール") return ui::mb::IdYes;
    if (stopRequested_.load()) questionAfterStop_ = true;
    std::this_thread::sleep_for(std::chrono::microseconds(uiRng_() % 100));
    return uiRng_() % 2 ? ui::mb::IdYes : ui::mb::IdNo;
  }

  void Observe() {
    Watch(*form_->ValueListEditor1, [this](ui::Property) {
      // Copied on every change, because Check needs the last state of the board after the window
      // and its grid are gone.
      lines_ = form_->ValueListEditor1->Strings();
      ++gridChanges_;
      for (const std::wstring& line : lines_) {
        auto& seen = history_[ui::TValueListEditor::NameOf(line)];
        const std::wstring value = ui::TValueListEditor::ValueOf(line);
        // Stores a text only when it differs from the one before, so a row that is written again
        // unchanged adds nothing to its history.
        if (seen.empty() || seen.back() != value) seen.push_back(value);
      }
    });
    // The completion handler shows Finish; hiding it again lets a second run
    // of the handler show it once more, and so be counted.
    Watch(*form_->Button_Exit, [this](ui::Property property) {
      // Hiding the button below is itself a change of Visible. The second condition ends that
      // nested call, so one showing counts once.
      if (property != ui::Property::Visible || !form_->Button_Exit->Visible()) return;
      ++completions_;
      exitShown_ = true;
      form_->Button_Exit->SetVisible(false);
    });
  }

  // Serves the worker's hand-offs on the UI thread until the planned moment. Waits for a count, a
  // row or the end also finish when the job completes, since a count may never be reached, for
  // example of blocks in a run that downloads nothing. After the time limit the run is simply
  // stopped where it stands.
  void WaitForTheMoment() {
    const auto limit = std::chrono::seconds(10);
    switch (plan_.stopAt) {
      case StopAt::AtOnce:
        break;
      case StopAt::AfterGridChanges:
        headless_->ServeUntil([this] { return gridChanges_ >= plan_.stopParameter || exitShown_; },
                              limit);
        break;
      case StopAt::AfterBlocks:
        headless_->ServeUntil(
            [this] { return blocks_.load() >= plan_.stopParameter || exitShown_; }, limit);
        break;
      case StopAt::AfterMicroseconds: {
        const auto until = Clock::now() + std::chrono::microseconds(plan_.stopParameter);
        while (Clock::now() < until)
          headless_->ServeUntil([&] { return Clock::now() >= until; },
                                std::chrono::milliseconds(1));
        break;
      }
      case StopAt::AtQuestion: {
        // The row change that comes right before the question is asked.
        const bool database = plan_.stopParameter == 1;
        const std::wstring row = plan_.media ? (database ? rows::kDatabase : rows::kApplication)
                                             : (database ? rows::kApplication : rows::kIcon);
        headless_->ServeUntil(
            [&] {
              // From media the awaited sign is the copying text. From the server it is a final
              // text other than kDone, and the empty status must be excluded first because before
              // the rows exist it would pass as final. A run in which the sign never shows ends at
              // completion.
              const std::wstring status = StatusIn(lines_, row);
              return exitShown_ || (plan_.media ? status == status::kCopying
                                                : !status.empty() && !Transitional(status) &&
                                                      status != status::kDone);
            },
            limit);
        // Waits without serving, so the question stays in the queue and the window is destroyed
        // with it unanswered; ServeUntil would have answered it. The one-second limit covers runs
        // in which no question comes.
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (!exitShown_ && app_->HandOffs().Empty() && Clock::now() < until)
          std::this_thread::yield();
        break;
      }
      case StopAt::AfterCompletion:
        headless_->ServeUntil([this] { return exitShown_; }, limit);
        break;
    }
  }

  // Gives an empty text for a row that is not on the board, which is how callers recognise a job
  // that has shown nothing yet.
  std::wstring StatusIn(const std::vector<std::wstring>& lines, const std::wstring& row) const {
    for (const std::wstring& line : lines)
      if (ui::TValueListEditor::NameOf(line) == row) return ui::TValueListEditor::ValueOf(line);
    return std::wstring();
  }

  // Compares the board at the stop with the final board, the history of each row, the files and
  // the system log. It gathers every broken rule instead of ending at the first, so one failed run
  // tells as much as possible.
  std::vector<std::string> Check(const std::vector<std::wstring>& atStop,
                                 bool completedBeforeStop) {
    std::vector<std::string> problems;
    const auto report = [&](const std::string& what) { problems.push_back(what); };

    // Once is required for a stopped job too: 0 means the end was never reported, 2 that it was
    // reported twice.
    if (completions_ != 1) report("completion handler ran " + std::to_string(completions_) + "x");

    // No rows at all (the job never began), or the four rows in their order.
    if (!lines_.empty()) {
      if (lines_.size() != 4) report("board has " + std::to_string(lines_.size()) + " rows");
      for (size_t i = 0; i < lines_.size() && i < 4; ++i)
        if (ui::TValueListEditor::NameOf(lines_[i]) != kRowOrder[i])
          report("row " + std::to_string(i) + " is " + Narrow(lines_[i]));
    }
    // Must run before the lookups with history_[...] below: those insert an empty list for a
    // missing row, and front() on an empty list is undefined.
    for (const auto& [row, seen] : history_)
      if (seen.front() != status::kWaiting) report(Narrow(row) + " did not start waiting");

    // Which file rows the job may still reach after the stop: the one in
    // progress, or the next one when the last shown has a final status.
    const std::vector<FileItem> items = FileItems();
    // Example: with the icon done, the application downloading and the database waiting,
    // lastStarted is 1 and in progress, so reachable is 1 and the database must never leave
    // waiting. Had the application been done, reachable would be 2. With all rows waiting it is 0,
    // the icon.
    int lastStarted = -1;
    for (int i = 0; i < 3; ++i)
      if (!atStop.empty() && StatusIn(atStop, items[i].row) != status::kWaiting) lastStarted = i;
    const bool inProgress =
        lastStarted >= 0 && Transitional(StatusIn(atStop, items[lastStarted].row));
    // Without rows the job had not yet passed its first hand-off.
    const int reachable = atStop.empty() ? -1 : inProgress ? lastStarted : lastStarted + 1;

    for (int i = 0; i < 3 && !lines_.empty(); ++i) {
      const FileItem& item = items[i];
      const std::string name = Narrow(item.row);
      const std::wstring status = StatusIn(lines_, item.row);
      if (i > reachable && history_[item.row] != std::vector<std::wstring>{status::kWaiting})
        report(name + " was reached after the stop");
      // A transfer or copy under way runs to its end.
      if (status == status::kDownloading || status == status::kCopying)
        report(name + " left at " + Narrow(status));

      const bool present = system_.files.count(item.destination) != 0;
      const std::string content = system_.Content(item.destination);
      const std::string& before = old_[item.row];
      // On a fresh machine the presence of the file is tested, not its content, because a new file
      // may have a size of 0.
      if (status == status::kWaiting && (plan_.installed ? content != before : present))
        report(name + " was touched while waiting");
      if ((status == status::kDone || status == status::kUpdated) && content != fresh_[item.row])
        report(name + " shows " + Narrow(status) + " without the new file");
      // On a fresh machine there is no old file, so a skip shown there is reported as well.
      if (status == status::kSkipped && content != before)
        report(name + " shows the skip without the old file");
    }
    if (plan_.installed) {
      // The old database may remain in place or have been moved to the backup folder, under
      // whatever name; rfind with position 0 tests whether the path starts with that folder.
      bool kept = system_.Content(paths::kDatabase) == old_[rows::kDatabase];
      for (const auto& [path, bytes] : system_.files)
        if (path.rfind(std::wstring(paths::kBackupFolder) + L"\\", 0) == 0)
          kept = kept || std::string(bytes.begin(), bytes.end()) == old_[rows::kDatabase];
      if (!kept) report("the user's database is lost");
    }

    // The runtime row: cancelled exactly when the stop came before its stage.
    if (!lines_.empty()) {
      const std::wstring runtime = StatusIn(lines_, rows::kRuntime);
      const std::vector<std::wstring>& seen = history_[rows::kRuntime];
      const std::wstring databaseAtStop = StatusIn(atStop, rows::kDatabase);
      // The database is the last file, so while it is waiting or being worked on the file stage is
      // not over. Once it has a final text the stop may fall on either side of the runtime stage,
      // and both outcomes are accepted.
      const bool stopInFileStage = atStop.empty() || Transitional(databaseAtStop);
      if (stopInFileStage && runtime != status::kCancelled)
        report("stopped in the file stage but the runtime row shows " + Narrow(runtime));
      if (completedBeforeStop && runtime == status::kCancelled)
        report("a finished job shows the runtime row cancelled");
      if (runtime == status::kCancelled) {
        if (seen != std::vector<std::wstring>{status::kWaiting, status::kCancelled})
          report("the runtime row went through other texts before its cancel");
        // The log is the proof that the stage did not run: the look-up of the Access key would
        // have left an entry there.
        if (testing_support::IndexOf(system_.log, L"RegOpenKey") != std::wstring::npos)
          report("the runtime stage ran after a stop");
        if (testing_support::IndexOf(system_.log, L"CommonDesktopFolder") != std::wstring::npos)
          report("a shortcut was placed after a stop");
      } else {
        for (const std::wstring& text : seen)
          if (text == status::kCancelled) report("the runtime row was cancelled and then changed");
      }
    }
    return problems;
  }

  Plan plan_;
  std::mt19937& uiRng_;
  FakeSystem system_;
  // Declared after system_, so the registration is withdrawn before the fake system is destroyed.
  ScopedSystem scoped_{system_};
  ui::HeadlessPlatform* headless_ = nullptr;
  std::unique_ptr<ui::TApplication> app_;
  TInstallerForm* form_ = nullptr;
  FakeHttpClient* http_ = nullptr;  // owned by the window
  std::map<std::wstring, std::string> fresh_;
  std::map<std::wstring, std::string> old_;

  // UI thread only.
  std::vector<std::wstring> lines_;
  // The texts each row has shown, oldest first and without immediate repeats.
  std::map<std::wstring, std::vector<std::wstring>> history_;
  int gridChanges_ = 0;
  int completions_ = 0;
  bool exitShown_ = false;
  bool questionAfterStop_ = false;
  // Shared with the worker.
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> downloadAfterStop_{false};
  std::atomic<int> blocks_{0};
};

// The draws follow a fixed order, so the same generator state gives the same plan. A draw added or
// moved here changes what a known seed produces.
Plan MakePlan(std::mt19937& rng) {
  Plan plan{};
  plan.media = rng() % 2;
  plan.installed = rng() % 2;
  plan.stopAt = static_cast<StopAt>(rng() % (static_cast<int>(StopAt::AfterCompletion) + 1));
  switch (plan.stopAt) {
    case StopAt::AfterGridChanges:
      plan.stopParameter = static_cast<int>(rng() % 16);
      break;
    case StopAt::AfterBlocks:
      plan.stopParameter = 1 + static_cast<int>(rng() % 12);
      break;
    case StopAt::AfterMicroseconds:
      plan.stopParameter = static_cast<int>(rng() % 3000);
      break;
    default:
      plan.stopParameter = 0;
      break;
  }
  plan.closeAsks = rng() % 2;
  plan.blockSize = 256 + rng() % 768;
  // Sizes run from 0 to 3999 and blocks from 256 to 1023 bytes, so a file may be empty, fit one
  // block or need up to 16.
  for (size_t& size : plan.bodySizes) size = rng() % 4000;
  plan.workerSeed = static_cast<uint32_t>(rng());
  return plan;
}

TEST(CancellationStressTest, DestroyingTheWindowAtAnyMomentEndsTheRunByTheWorkersRules) {
  const uint64_t seed = EnvNumber("MORIVANE_STRESS_SEED", std::random_device{}());
  const size_t runs = EnvNumber("MORIVANE_STRESS_RUNS", 1000);
  std::printf("cancellation stress seed: %llu (MORIVANE_STRESS_SEED repeats it)\n",
              static_cast<unsigned long long>(seed));
  // Only the low 32 bits of the seed have an effect, as std::mt19937 reduces it to that width.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));

  Watchdog watchdog;
  Tally tally;
  size_t failed = 0;
  for (size_t i = 0; i < runs; ++i) {
    const Plan plan = MakePlan(rng);
    // The limit of 30 seconds lies well above the longest planned wait, 10 seconds plus 1 at a
    // question, so those waits run out first.
    watchdog.Arm("run " + std::to_string(i) + " of seed " + std::to_string(seed),
                 std::chrono::seconds(30));
    std::vector<std::string> problems;
    {
      // Lives in its own block so that its destruction too falls under the armed watchdog.
      StressRun run(plan, rng);
      problems = run.Execute(tally);
    }
    watchdog.Disarm();
    if (problems.empty()) continue;
    ++failed;
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    ADD_FAILURE() << "run " << i << " (" << (plan.media ? "media" : "server")
                  << (plan.installed ? ", installed" : ", fresh") << ", stop "
                  << static_cast<int>(plan.stopAt) << "/" << plan.stopParameter << "):" << all;
    // Ends a hopeless series early. The count of runs then falls short as well, and the last check
    // fails too.
    if (failed >= 10) break;
  }
  // The zero needs no counter: a hang ends the whole program in the watchdog, so this line is
  // reached only without one.
  std::printf("cancellation runs: %zu, hangs: 0\n", tally.runs);
  std::printf(
      "  stopped before any row: %zu, download running on after the stop: %zu, question answered "
      "after the stop: %zu, stopped after completion: %zu\n",
      tally.stoppedBeforeRows, tally.downloadsAfterStop, tally.questionsAfterStop,
      tally.stoppedAfterCompletion);
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(tally.runs, runs);
}

}  // namespace
