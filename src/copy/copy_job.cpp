// The copy job: the rows of a list copied by the job's own threads, reported in list order.
//
// Threads
//   worker        CopyJobs::State::worker runs the queued jobs one after another. It is the only
//                 thread that reads or writes the window, and only through the window's calls.
//   copy threads  each job starts its own (copy/copy_threads.h) and joins them before it returns;
//                 they touch only their queue and the file system.
//   UI thread     runs the window's calls the worker hands over, and CopyJobs' Start and stops.
// Objects only the worker touches: Job and everything it holds but its CopyQueue (RowsInOrder,
// TargetsInUse, FailureLog, Visit), and the settings, which nobody changes once CopyJobs is made.
// Locks (a thread never holds two, so there is no order to keep)
//   CopyJobs::State::mutex  the jobs waiting to run and whether one runs.
//   UserInterfaceCalls::mutex_  the window-call lock (MainWindow::Calls()): the calls handed to
//                           the UI thread; the worker holds no other lock while it waits on one.
//   the copy threads' own   listed in copy/copy_threads.cpp.
// Invariants, and where they are kept
//   - 标签1 and the failure log follow list order whatever order the copies end in: RowsInOrder
//     hands out only the leading run of ended rows.
//   - One copy per target at a time, so a name listed twice ends as the later row's file:
//     TargetsInUse holds back a row whose target is being copied, and every row after it.
//   - Nothing starts after a stop: the job starts no row once Stopping(), and a copy thread
//     begins no copy or retry after the stop, nor waits out a retry's wait.
//   - A transient failure is tried again, for a while per row and for longer as a job while the
//     share is away (copy/copy_threads.cpp); once the share is gone nothing is tried, so every
//     row left fails at once, each logged once and in list order like any other failure.
#include "copy/copy_job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/platform_binding.h"
#include "app/program_texts.h"
#include "copy/copy_threads.h"
#include "services/text_encoding.h"
#include "services/files.h"
#include "services/message.h"
#include "services/name_lookup.h"
#include "services/numbers.h"
#include "services/paths.h"

namespace morvane {
namespace {

// The job's stop test. After Close() every control read gives the empty text, so a read made
// during a close must not be used: "\" + name would then point at the root of the drive.
bool Stopping(MainWindow& window, const std::atomic<bool>& stop) {
  return stop.load(std::memory_order_relaxed) || window.IsClosed();
}

// One hand-over to the user-interface thread for what the job needs of the window just then, in
// the order the rows need it: the target field read afresh for the failures of the rows ending
// now, their percentages in 标签1, then both folder fields for the rows starting now. Each
// hand-over costs two thread switches, which on a busy machine outweigh copying a small file.
struct Visit {
  bool readLogFolder = false;
  std::vector<Text> progress;  // one caption per row ending now, in row order
  bool readFolders = false;

  Text logFolder;
  Text sourceFolder;
  Text targetFolder;
};

// False, with nothing read, once the window is closed.
bool VisitWindow(MainWindow& window, Visit& visit) {
  return window.Calls().Run([&] {
    PlatformBinding& binding = window.Binding();
    if (visit.readLogFolder) visit.logFolder = binding.ReadControlText(Control::编辑框3);
    for (const Text& caption : visit.progress) binding.WriteControlText(Control::标签1, caption);
    if (visit.readFolders) {
      visit.sourceFolder = binding.ReadControlText(Control::编辑框2);
      visit.targetFolder = binding.ReadControlText(Control::编辑框3);
    }
  });
}

// True when copying the name would replace the log: under the log's own name, or through a
// folder that is the target folder by another way (a link back to it).
bool NamesTheLog(const Text& targetFolder, const Text& name, const Text& logKey) {
  const Text key = SameFileKey(name);
  if (key == logKey) return true;
  const FolderAndName<char> cut = CutPath(key);
  return !cut.folder.empty() && cut.name == logKey &&
         SameFile(JoinTexts({targetFolder, "\\", FolderOf(name)}), targetFolder);
}

// The failure log of one run: where its latest line went, and whether some line could not go.
// A line that fails in a way that may pass is tried again as a copy is, so a target share away
// for a moment loses no line.
class FailureLog {
 public:
  FailureLog(const CopyJobSettings& settings, std::function<bool()> stopping)
      : settings_(settings), stopping_(std::move(stopping)) {}

  void Record(const Text& targetFolder, const Text& name) {
    // An emptied field would put the log at the root of the drive.
    if (HoldsNoFolder(targetFolder)) {
      unwritten_ = true;
      return;
    }
    path_ = JoinTexts({targetFolder, texts::kFailureLogSuffix});
    const ByteRun line = TextToBytes(JoinTexts({OnOneLine(name), "\r\n"}));
    if (!TryLikeACopy([&] { return AppendToFile(path_, line); }, targetFolder, settings_, stopping_))
      unwritten_ = true;
  }

  void ShowNotice(MainWindow& window) const {
    if (unwritten_) {
      ShowMessage(window.Binding(), texts::kUnloggedFailuresNotice);
    } else if (!path_.empty() && FileExists(path_)) {
      ShowMessage(window.Binding(), texts::kFailuresNotice);
    }
  }

 private:
  const CopyJobSettings& settings_;
  const std::function<bool()> stopping_;
  Text path_;  // none until this run records a failure
  bool unwritten_ = false;
};

// Rows started ahead of the oldest unreported one, per copy in flight: enough that one slow file
// does not idle the other threads and that the job visits the window once per many small files,
// few enough that the job's memory stays small.
constexpr int kRowsAheadPerCopy = 64;

constexpr int kCopiesOnShares = 8;
constexpr int kCopiesOnLocalDisks = 2;

// The rows of one job from the oldest not yet reported to the newest started; the only code that
// knows row numbers. Rows start in list order, end in any order and are handed out in list order.
class RowsInOrder {
 public:
  struct Reported {
    const Text& name;
    Text targetFolder;  // as read when the row started
    bool copied;
  };

  explicit RowsInOrder(const std::vector<Text>& names) : names_(names) {}

  int64_t Count() const { return static_cast<int64_t>(names_.size()); }
  bool AllReported() const { return reported_ == Count(); }
  // How many more rows may start while at most `ahead` are started and not yet reported.
  int64_t Startable(int64_t ahead) const {
    return std::min(Count() - started_, ahead - (started_ - reported_));
  }

  // The next row, started with the target folder read for it; its number.
  int64_t Start(Text targetFolder) {
    rows_.push_back({std::move(targetFolder), false, false});
    return started_++;
  }
  const Text& Name(int64_t row) const { return names_[static_cast<std::size_t>(row)]; }

  void End(int64_t row, bool copied) {
    Row& ended = rows_[static_cast<std::size_t>(row - reported_)];
    ended.ended = true;
    ended.copied = copied;
  }

  // How many rows at the front have ended, ready to be handed out.
  int64_t EndedAhead() const {
    int64_t count = 0;
    while (count < static_cast<int64_t>(rows_.size()) && rows_[static_cast<std::size_t>(count)].ended)
      ++count;
    return count;
  }
  // The number of the next row to hand out (1-based, for the percentage).
  int64_t NextReportedNumber() const { return reported_ + 1; }
  bool CopiedAhead(int64_t index) const { return rows_[static_cast<std::size_t>(index)].copied; }

  // Hands out the oldest row; it must have ended.
  Reported TakeOldest() {
    Row row = std::move(rows_.front());
    rows_.pop_front();
    return {names_[static_cast<std::size_t>(reported_++)], std::move(row.targetFolder), row.copied};
  }

 private:
  struct Row {
    Text targetFolder;
    bool ended;
    bool copied;
  };

  const std::vector<Text>& names_;
  std::deque<Row> rows_;  // rows reported_ .. started_ - 1
  int64_t reported_ = 0;
  int64_t started_ = 0;
};

// The targets of the copies waiting or under way, and the one copy held back because its target
// is among them. While a copy is held back no later row starts, so none overtakes it.
class TargetsInUse {
 public:
  bool Holding() const { return held_.has_value(); }

  // Claims the copy's target and gives the copy back to be run, or holds it back.
  std::optional<Copy> Claim(Copy copy) {
    if (inUse_.contains(copy.key)) {
      held_ = std::move(copy);
      return std::nullopt;
    }
    inUse_.insert(copy.key);
    return copy;
  }

  // Frees an ended copy's target; the held copy, claimed, once its own target is free.
  std::optional<Copy> Release(const Text& key) {
    inUse_.erase(key);
    if (!held_ || inUse_.contains(held_->key)) return std::nullopt;
    std::optional<Copy> ready = std::move(held_);
    held_.reset();
    inUse_.insert(ready->key);
    return ready;
  }

 private:
  std::set<Text> inUse_;
  std::optional<Copy> held_;
};

using Clock = std::chrono::steady_clock;

// One run of CopyListedFiles once the fields are checked.
class Job {
 public:
  Job(MainWindow& window, const std::vector<Text>& names, const std::atomic<bool>& stop, int copies,
      const CopyJobSettings& settings)
      : window_(window),
        stop_(stop),
        rows_(names),
        rowsAhead_(int64_t{copies} * kRowsAheadPerCopy),
        log_(settings, [&window, &stop] { return Stopping(window, stop); }),
        // Woken with half the rows ahead ended, the job starts the next ones before the threads run dry.
        queue_(settings, stop, [&window, &stop] { return Stopping(window, stop); },
               static_cast<std::size_t>(rowsAhead_ / 2)) {
    queue_.StartThreads(copies);
  }

  // Until every row is reported or the job stops; the notice only after the last row.
  void Run() {
    while (!rows_.AllReported()) {
      TakeEndings(false);
      // Rows that end after the stop were abandoned, not failed: none is reported.
      if (Stopping(window_, stop_)) break;
      const int64_t ending = rows_.EndedAhead();
      const int64_t starting = targets_.Holding() ? 0 : rows_.Startable(rowsAhead_);
      if (ending == 0 && starting == 0) {
        TakeEndings(true);
        continue;
      }
      if (!VisitWindow(window_, PlanVisit(ending, starting > 0))) {
        // Closed meanwhile: each row's own reading of the target field is the freshest there is.
        Report(ending, std::nullopt);
        break;
      }
      Report(ending, visit_.logFolder);
      if (Stopping(window_, stop_)) break;
      StartRows(starting);
    }
    // Every copy has ended or been dropped before the job returns.
    queue_.Close();
    if (rows_.AllReported() && !Stopping(window_, stop_)) log_.ShowNotice(window_);
  }

 private:
  void TakeEndings(bool wait) {
    for (Ending& ending : queue_.Take(wait)) {
      rows_.End(ending.row, ending.copied);
      std::optional<Copy> ready = targets_.Release(ending.key);
      if (ready && !Stopping(window_, stop_)) queue_.Push(std::move(*ready));
    }
  }

  // What the job needs of the window for the rows ending and starting now.
  Visit& PlanVisit(int64_t ending, bool starting) {
    visit_.readLogFolder = false;
    visit_.progress.clear();
    const auto n = static_cast<double>(rows_.Count());
    for (int64_t i = 0; i < ending; ++i) {
      if (!rows_.CopiedAhead(i)) visit_.readLogFolder = true;
      const double share = static_cast<double>(rows_.NextReportedNumber() + i) / n;
      const double percent = share * 100.0;
      visit_.progress.push_back(JoinTexts({RealToText(percent), "%"}));
    }
    visit_.readFolders = starting;
    return visit_;
  }

  // Hands out the ended rows; each failed one goes to the log in the folder read now, if any.
  void Report(int64_t ending, const std::optional<Text>& logFolder) {
    for (int64_t i = 0; i < ending; ++i) {
      const RowsInOrder::Reported row = rows_.TakeOldest();
      if (!row.copied) log_.Record(logFolder ? *logFolder : row.targetFolder, row.name);
    }
  }

  // With the folders just read. A copy held back for its target stops the rest until it runs.
  void StartRows(int64_t starting) {
    const Text logKey = SameFileKey(texts::kFailureLogSuffix + 1);
    for (int64_t i = 0; i < starting && !targets_.Holding(); ++i) {
      const int64_t row = rows_.Start(visit_.targetFolder);
      const Text& name = rows_.Name(row);
      // A field emptied during the job would make "\" + name a path from the root of the drive;
      // a name that is the log's own would copy a file over the log.
      if (HoldsNoFolder(visit_.sourceFolder) || HoldsNoFolder(visit_.targetFolder) || ClimbsOutOfFolder(name) ||
          NamesTheLog(visit_.targetFolder, name, logKey)) {
        rows_.End(row, false);
        continue;
      }
      Copy copy{row,
                JoinTexts({visit_.sourceFolder, "\\", name}),
                JoinTexts({visit_.targetFolder, "\\", name}),
                {},
                visit_.sourceFolder,
                visit_.targetFolder};
      copy.key = SameFileKey(copy.target);
      if (std::optional<Copy> claimed = targets_.Claim(std::move(copy))) queue_.Push(std::move(*claimed));
    }
  }

  MainWindow& window_;
  const std::atomic<bool>& stop_;
  RowsInOrder rows_;
  TargetsInUse targets_;
  const int64_t rowsAhead_;
  FailureLog log_;
  Visit visit_;
  CopyQueue queue_;  // last: its threads end before the rest goes
};

}  // namespace

int CopiesInFlight(bool sourceRemote, bool targetRemote) {
  return sourceRemote || targetRemote ? kCopiesOnShares : kCopiesOnLocalDisks;
}

void CopyListedFiles(MainWindow& window, const std::vector<Text>& names, const std::atomic<bool>& stop,
                     const CopyJobSettings& settings) {
  if (Stopping(window, stop)) return;
  const Text firstSource = window.GetEditText(Control::编辑框2);
  bool fieldEmpty = HoldsNoFolder(firstSource);
  Text firstTarget;
  if (!fieldEmpty) {
    firstTarget = window.GetEditText(Control::编辑框3);
    fieldEmpty = HoldsNoFolder(firstTarget);
  }
  if (Stopping(window, stop)) return;
  if (fieldEmpty) {
    ShowMessage(window.Binding(), texts::kEmptyFolderMessage);
    return;
  }
  if (names.empty()) return;
  const int copies = settings.copiesInFlight > 0
                         ? settings.copiesInFlight
                         : CopiesInFlight(OnNetworkFileSystem(firstSource), OnNetworkFileSystem(firstTarget));
  Job(window, names, stop, copies, settings).Run();
}

void StartCopyJob(CopyJobs& jobs) { jobs.Start(); }

struct CopyJobs::State {
  State(MainWindow& owner, CopyJobSettings jobSettings) : window(owner), settings(std::move(jobSettings)) {}

  MainWindow& window;
  const CopyJobSettings settings;
  mutable std::mutex mutex;
  std::condition_variable changed;
  // The names of each queued job not yet started, as the list held them when it was queued: a
  // load or a clear afterwards changes neither its rows nor the divisor of its percentages.
  std::deque<std::vector<Text>> waiting;
  bool running = false;  // a job is under way
  bool ended = false;    // StopAndWait was called: no job starts any more
  bool workerDone = false;
  std::atomic<bool> stop{false};
  std::thread worker;

  void RunJobs() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return ended || !waiting.empty(); });
      if (ended) break;
      const std::vector<Text> names = std::move(waiting.front());
      waiting.pop_front();
      running = true;
      lock.unlock();
      CopyListedFiles(window, names, stop, settings);
      lock.lock();
      running = false;
      changed.notify_all();
    }
    workerDone = true;
    changed.notify_all();
  }

  // Waits for the condition, or until the deadline if there is one; false when it is not met. On
  // the user-interface thread the worker's control calls are served meanwhile, since the worker
  // may be waiting on one.
  template <typename Condition>
  bool WaitServing(std::unique_lock<std::mutex>& lock, Condition condition,
                   std::optional<Clock::time_point> deadline = std::nullopt) {
    const bool serve = window.Calls().OnUserInterfaceThread();
    while (!condition()) {
      if (deadline && Clock::now() >= *deadline) return false;
      if (serve) {
        lock.unlock();
        window.Calls().ServePending();
        lock.lock();
        if (condition()) break;
        changed.wait_for(lock, std::chrono::milliseconds(1));
      } else if (deadline) {
        changed.wait_until(lock, *deadline);
      } else {
        changed.wait(lock);
      }
    }
    return true;
  }
};

CopyJobs::CopyJobs(MainWindow& window, CopyJobSettings settings)
    : state_(std::make_unique<State>(window, std::move(settings))) {}

CopyJobs::~CopyJobs() { StopAndWait(); }

void CopyJobs::Start() {
  std::vector<Text> names = state_->window.Names().Items();
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return;
  if (!state_->worker.joinable()) {
    // Without a thread there is no job, and nothing to report.
    try {
      state_->worker = std::thread([state = state_.get()] { state->RunJobs(); });
    } catch (const std::system_error&) {
      return;
    }
  }
  state_->waiting.push_back(std::move(names));
  state_->changed.notify_all();
}

void CopyJobs::StopAndWait() { (void)StopAndWaitFor(std::nullopt); }

bool CopyJobs::StopAndWaitFor(std::optional<std::chrono::milliseconds> bound) {
  const Clock::time_point start = Clock::now();
  std::unique_lock lock(state_->mutex);
  state_->ended = true;
  state_->waiting.clear();
  state_->stop = true;
  state_->changed.notify_all();
  if (!state_->worker.joinable()) return true;
  const auto deadline = bound ? std::optional(start + *bound) : std::nullopt;
  if (!state_->WaitServing(
          lock, [&] { return state_->workerDone; }, deadline))
    return false;
  lock.unlock();
  state_->worker.join();
  return true;
}

bool CopyJobs::Busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->running || !state_->waiting.empty();
}

void CopyJobs::WaitUntilIdle() {
  std::unique_lock lock(state_->mutex);
  state_->WaitServing(lock, [&] { return !state_->running && state_->waiting.empty(); });
}

}  // namespace morvane
