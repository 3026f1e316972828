// The copy job, its copy threads and the worker that runs the queued jobs one after another.
#include "copy/copy_job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/program_texts.h"
#include "copy/copy_job_testing.h"
#include "platform/binding.h"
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
  const auto cut = key.rfind('\\');
  return cut != Text::npos && key.compare(cut + 1, Text::npos, logKey) == 0 &&
         SameFile(JoinTexts({targetFolder, "\\", FolderOf(name)}), targetFolder);
}

// The failure log of one run: where its latest line went, and whether some line could not go.
class FailureLog {
 public:
  void Record(const Text& targetFolder, const Text& name) {
    // An emptied field would put the log at the root of the drive.
    if (HoldsNoFolder(targetFolder)) {
      unwritten_ = true;
      return;
    }
    path_ = JoinTexts({targetFolder, texts::kFailureLogSuffix});
    if (!AppendToFile(path_, TextToBytes(JoinTexts({OnOneLine(name), "\r\n"})))) unwritten_ = true;
  }

  void ShowNotice(MainWindow& window) const {
    if (unwritten_) {
      ShowMessage(window.Binding(), texts::kUnloggedFailuresNotice);
    } else if (!path_.empty() && FileExists(path_)) {
      ShowMessage(window.Binding(), texts::kFailuresNotice);
    }
  }

 private:
  Text path_;  // none until this run records a failure
  bool unwritten_ = false;
};

// Rows started ahead of the oldest unfinished one, per copy in flight: enough that one slow file
// does not idle the other threads and that the job visits the window once per many small files,
// few enough that the job's memory stays small.
constexpr int kRowsAheadPerCopy = 64;

constexpr int kCopiesOnShares = 8;
constexpr int kCopiesOnLocalDisks = 2;

// A started row until it is reported: the label and, if it failed, the log.
struct StartedRow {
  Text targetFolder;  // as read when the row started
  Text key;           // SameFileKey of its target; empty when it was not copied
  bool ended = false;
  bool copied = false;
};

bool CopyOneFile(const Text& source, const Text& target, const std::atomic<bool>* stop, FolderListings& listings) {
  if (copyJobSeams.copyFile) return copyJobSeams.copyFile(source, target, stop);
  return CopyFileReplacing(source, target, stop, &listings);
}

// The copies of one job between it and its copy threads: those waiting for a thread, in row
// order, and those that have ended. The threads take the next copy themselves, so they never wait
// for the job while it is busy with the window.
class CopyQueue {
 public:
  struct Copy {
    int64_t row;
    Text source;
    Text target;
  };
  using Ending = std::pair<int64_t, bool>;  // row, copied

  explicit CopyQueue(std::size_t wakeAfter) : wakeAfter_(wakeAfter) {}

  void Push(Copy copy) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(copy));
    }
    toThreads_.notify_one();
  }

  // Runs waiting copies until the queue is closed; a copy taken after the stop is not begun.
  void Serve(const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
      toThreads_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
      if (closed_) break;
      RunFront(lock, stop);
    }
    --serving_;
    toJob_.notify_all();
  }
  // The same on the job's own thread, for as long as copies wait.
  void ServeHere(const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) RunFront(lock, stop);
  }
  void AddServer() {
    std::lock_guard lock(mutex_);
    ++serving_;
  }

  // The endings so far. With wait, at least one: a batch of them, or the last while nothing else
  // is under way or waiting. Waking the job for every ending would cost more thread switches than
  // copying a small file.
  // A row that ended waits at most a moment for its label, behind a long copy as anywhere.
  std::vector<Ending> Take(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait && !toJob_.wait_for(lock, kPatience, [&] { return WorthWaking(); })) {
      impatient_ = true;
      toJob_.wait(lock, [&] { return !ended_.empty(); });
      impatient_ = false;
    }
    return std::exchange(ended_, {});
  }

  // Drops the copies not begun and waits until no thread runs one.
  void Close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    waiting_.clear();
    toThreads_.notify_all();
    toJob_.wait(lock, [&] { return serving_ == 0; });
  }

 private:
  void RunFront(std::unique_lock<std::mutex>& lock, const std::atomic<bool>& stop) {
    const Copy copy = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    const bool copied =
        !stop.load(std::memory_order_relaxed) && CopyOneFile(copy.source, copy.target, &stop, listings_);
    lock.lock();
    --running_;
    ended_.emplace_back(copy.row, copied);
    if (WorthWaking()) toJob_.notify_all();
  }

  bool WorthWaking() const {
    return !ended_.empty() &&
           (impatient_ || ended_.size() >= wakeAfter_ || (waiting_.empty() && running_ == 0));
  }

  static constexpr auto kPatience = std::chrono::milliseconds(20);

  std::mutex mutex_;
  std::condition_variable toThreads_;
  std::condition_variable toJob_;
  std::deque<Copy> waiting_;
  std::vector<Ending> ended_;
  // Folders read to find names under another letter case: the job's own, as files change between
  // jobs, and shared by its threads.
  FolderListings listings_;
  const std::size_t wakeAfter_;
  int running_ = 0;  // copies under way
  int serving_ = 0;  // threads in Serve
  bool impatient_ = false;  // the job waited its patience and takes any ending now
  bool closed_ = false;
};

}  // namespace

CopyJobSeams copyJobSeams;

class CopyThreads {
 public:
  CopyThreads() = default;
  ~CopyThreads() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  CopyThreads(const CopyThreads&) = delete;
  CopyThreads& operator=(const CopyThreads&) = delete;

  // At least count threads where the system gives them; how many there are.
  int Grow(int count) {
    while (static_cast<int>(threads_.size()) < count) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return static_cast<int>(threads_.size());
  }

  void Run(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

int CopiesInFlight(bool sourceRemote, bool targetRemote) {
  if (copyJobSeams.copiesInFlight > 0) return copyJobSeams.copiesInFlight;
  return sourceRemote || targetRemote ? kCopiesOnShares : kCopiesOnLocalDisks;
}

void CopyListedFiles(MainWindow& window, const std::vector<Text>& names, const std::atomic<bool>& stop,
                     CopyThreads& threads) {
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

  const auto n = static_cast<int64_t>(names.size());
  if (n == 0) return;

  const int copies = CopiesInFlight(OnNetworkFileSystem(firstSource), OnNetworkFileSystem(firstTarget));
  const int servers = std::min(copies, threads.Grow(copies));
  const bool onThreads = servers > 0;
  const int64_t rowsAhead = int64_t{copies} * kRowsAheadPerCopy;
  const Text logKey = SameFileKey(texts::kFailureLogSuffix + 1);

  FailureLog log;
  // Shared with the threads' tasks, which may still hold it for a moment after their last copy.
  // Woken with half the rows ahead ended, the job starts the next ones before the threads run dry.
  const auto queue = std::make_shared<CopyQueue>(static_cast<std::size_t>(rowsAhead / 2));
  if (onThreads) {
    for (int i = 0; i < servers; ++i) {
      queue->AddServer();
      threads.Run([queue, &stop] { queue->Serve(stop); });
    }
  }
  std::deque<StartedRow> rows;  // rows reported .. started - 1
  int64_t reported = 0;
  int64_t started = 0;
  std::set<Text> targetsInUse;  // of the copies waiting or under way
  // A started row whose target another row still copies: it and every later row wait for that.
  std::optional<int64_t> waiting;
  Text waitingSource;

  const auto startCopy = [&](int64_t row, Text source) {
    const StartedRow& entry = rows[static_cast<std::size_t>(row - reported)];
    targetsInUse.insert(entry.key);
    queue->Push({row, std::move(source), JoinTexts({entry.targetFolder, "\\", names[static_cast<std::size_t>(row)]})});
    if (!onThreads) queue->ServeHere(stop);
  };
  const auto takeEndings = [&](bool wait) {
    for (const auto& [row, copied] : queue->Take(wait)) {
      StartedRow& done = rows[static_cast<std::size_t>(row - reported)];
      done.ended = true;
      done.copied = copied;
      targetsInUse.erase(done.key);
    }
    if (waiting && !targetsInUse.contains(rows[static_cast<std::size_t>(*waiting - reported)].key) &&
        !Stopping(window, stop)) {
      const int64_t row = *waiting;
      waiting.reset();
      startCopy(row, std::move(waitingSource));
    }
  };

  Visit visit;
  while (reported < n) {
    takeEndings(false);
    // Rows that end after the stop were abandoned, not failed: none is reported.
    if (Stopping(window, stop)) break;
    int64_t ending = 0;
    while (reported + ending < started && rows[static_cast<std::size_t>(ending)].ended) ++ending;
    const int64_t starting = waiting ? 0 : std::min(n - started, rowsAhead - (started - reported));
    if (ending == 0 && starting == 0) {
      takeEndings(true);
      continue;
    }

    visit.readLogFolder = false;
    visit.progress.clear();
    for (int64_t row = reported; row < reported + ending; ++row) {
      if (!rows[static_cast<std::size_t>(row - reported)].copied) visit.readLogFolder = true;
      const double share = static_cast<double>(row + 1) / static_cast<double>(n);
      const double percent = share * 100.0;
      visit.progress.push_back(JoinTexts({RealToText(percent), "%"}));
    }
    visit.readFolders = starting > 0;
    const bool answered = VisitWindow(window, visit);
    for (int64_t i = 0; i < ending; ++i) {
      const StartedRow& done = rows.front();
      // Closed meanwhile: the row's own reading of the field is the freshest there is.
      if (!done.copied) log.Record(answered ? visit.logFolder : done.targetFolder,
                                   names[static_cast<std::size_t>(reported)]);
      rows.pop_front();
      ++reported;
    }
    if (!answered || Stopping(window, stop)) break;

    for (int64_t i = 0; i < starting; ++i) {
      const int64_t row = started++;
      const Text& name = names[static_cast<std::size_t>(row)];
      StartedRow& next = rows.emplace_back();
      next.targetFolder = visit.targetFolder;
      // A field emptied during the job would make "\" + name a path from the root of the drive;
      // a name that is the log's own would copy a file over the log.
      if (HoldsNoFolder(visit.sourceFolder) || HoldsNoFolder(visit.targetFolder) || ClimbsOutOfFolder(name) ||
          NamesTheLog(visit.targetFolder, name, logKey)) {
        next.ended = true;
        continue;
      }
      next.key = SameFileKey(JoinTexts({visit.targetFolder, "\\", name}));
      Text source = JoinTexts({visit.sourceFolder, "\\", name});
      // The same target twice: the later row copies once the earlier has ended, so it wins.
      if (targetsInUse.contains(next.key)) {
        waiting = row;
        waitingSource = std::move(source);
        break;
      }
      startCopy(row, std::move(source));
    }
  }
  // Every copy has ended or been dropped before the job returns.
  queue->Close();

  if (reported < n || Stopping(window, stop)) return;
  log.ShowNotice(window);
}

void StartCopyJob(MainWindow& window) { window.Jobs().Start(); }

struct CopyJobs::State {
  explicit State(MainWindow& owner) : window(owner) {}

  MainWindow& window;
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
  CopyThreads threads;  // made by the first job that copies; they end after the worker

  void RunJobs() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return ended || !waiting.empty(); });
      if (ended) break;
      const std::vector<Text> names = std::move(waiting.front());
      waiting.pop_front();
      running = true;
      lock.unlock();
      CopyListedFiles(window, names, stop, threads);
      lock.lock();
      running = false;
      changed.notify_all();
    }
    workerDone = true;
    changed.notify_all();
  }

  // Waits for the condition; on the user-interface thread the worker's control calls are served
  // meanwhile, since the worker may be waiting on one.
  template <typename Condition>
  void WaitServing(std::unique_lock<std::mutex>& lock, Condition condition) {
    const bool serve = window.Calls().OnUserInterfaceThread();
    while (!condition()) {
      if (serve) {
        lock.unlock();
        window.Calls().ServePending();
        lock.lock();
        if (condition()) break;
        changed.wait_for(lock, std::chrono::milliseconds(1));
      } else {
        changed.wait(lock);
      }
    }
  }
};

CopyJobs::CopyJobs(MainWindow& window) : state_(std::make_unique<State>(window)) {}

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

void CopyJobs::StopAndWait() {
  std::unique_lock lock(state_->mutex);
  state_->ended = true;
  state_->waiting.clear();
  state_->stop = true;
  state_->changed.notify_all();
  if (!state_->worker.joinable()) return;
  state_->WaitServing(lock, [&] { return state_->workerDone; });
  lock.unlock();
  state_->worker.join();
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
