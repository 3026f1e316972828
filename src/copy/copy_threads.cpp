// The copy threads of one job and what only they touch: the queue, the share watch, the retries.
//
// Threads
//   copy threads  started by CopyQueue::StartThreads, joined by Close(); they touch the queue, the
//                 share watch, the job's folder listings and leftovers, and the file system,
//                 never the window.
//   worker        the job's thread: it pushes copies and takes endings, nothing more.
// Locks (a thread never holds two)
//   Threads::mutex_     the copies waiting, the endings not yet taken, the counts that decide a wake-up.
//   ShareWatch::mutex_  whether the share answers.
//   (FolderListings and Leftovers lock themselves inside the file layer, never while the thread
//   holds one of the above.)
#include "copy/copy_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "services/files.h"
#include "services/name_lookup.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the share answers, as the share itself tells when asked: away from a look at the
// folders that failed until one that answers, or a copy that does; gone for good once away for
// longer than its bound. A share judged gone is still asked before each row fails.
class ShareWatch {
 public:
  explicit ShareWatch(std::chrono::milliseconds awayBound) : awayBound_(awayBound) {}

  void Answered() {
    std::lock_guard lock(mutex_);
    awaySince_.reset();
    gone_ = false;
    away_ = false;
  }
  void Away(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!awaySince_) awaySince_ = now;
    away_ = true;
    if (now - *awaySince_ >= awayBound_) gone_ = true;
  }
  // Without the lock, for a caller holding another.
  bool IsAway() const { return away_.load(std::memory_order_relaxed); }
  bool Gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
  }

 private:
  const std::chrono::milliseconds awayBound_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> awaySince_;
  bool gone_ = false;
  std::atomic<bool> away_{false};
};

// A copy with what its tries so far have left: when its own trouble began and when it is due again.
struct Task {
  Task() = default;
  explicit Task(Copy newCopy) : copy(std::move(newCopy)), partial(std::make_unique<PartialCopy>()) {}

  Copy copy{};
  // What its failed tries wrote, for the next to go on from; its temporary file goes with it.
  std::unique_ptr<PartialCopy> partial;
  // The first transient failure of a try while the share answered, since the share was last away.
  std::optional<Clock::time_point> failingSince;
  std::chrono::milliseconds wait{0};  // before the next try; a dropped request is most often answered at once
  Clock::time_point due{};
};

}  // namespace

class CopyQueue::Threads {
 public:
  Threads(const CopyJobSettings& settings, const std::atomic<bool>& stop, std::function<bool()> stopping,
          std::size_t wakeAfter)
      : settings_(settings),
        stopping_(std::move(stopping)),
        wakeAfter_(wakeAfter),
        stop_(stop),
        share_(settings.shareAwayBound) {}
  ~Threads() { Close(); }

  int StartThreads(int count) {
    while (static_cast<int>(threads_.size()) < count) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return static_cast<int>(threads_.size());
  }

  void Push(Copy copy) {
    if (threads_.empty()) {
      RunHere(Task{std::move(copy)});
      return;
    }
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(Task{std::move(copy)});
    }
    copyDueOrClosed_.notify_one();
  }

  // Waking the job for every ending would cost more thread switches than copying a small file; a
  // row that ended waits at most kPatience for its label. Returns early, maybe with nothing, once
  // the job stops (its copies may all be waiting out a retry) or the share goes away or comes back.
  std::vector<Ending> Take(bool wait, bool shownAway) {
    std::unique_lock lock(mutex_);
    if (wait && !endingsWorthTaking_.wait_for(lock, kPatience, [&] { return WorthWaking(); })) {
      impatient_ = true;
      while (ended_.empty() && !stopping_() && share_.IsAway() == shownAway)
        endingsWorthTaking_.wait_for(lock, kPatience);
      impatient_ = false;
    }
    return std::exchange(ended_, {});
  }

  bool ShareAway() const { return share_.IsAway(); }

  void Close() {
    std::vector<Task> dropped;  // their kept temporary files go outside the lock
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      waiting_.clear();
      dropped.swap(retrying_);
    }
    dropped.clear();
    copyDueOrClosed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    // The job's last chance to leave nothing behind; a share still away keeps its files.
    if (!leftovers_.Empty()) leftovers_.RemoveAgain();
  }

 private:
  // A thread takes a retry that is due before a new copy, so the oldest rows end first; while
  // only retries wait, it sleeps until the first is due. A copy that failed transiently goes back
  // to wait for its retry without holding a thread.
  void Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      const auto due = NextDue();
      if (closed_) return;
      if (due == retrying_.end() && waiting_.empty()) {
        copyDueOrClosed_.wait(lock);
        continue;
      }
      const Clock::time_point now = Clock::now();
      Task task;
      if (due != retrying_.end() && due->due <= now) {
        task = std::move(*due);
        retrying_.erase(due);
      } else if (!waiting_.empty()) {
        task = std::move(waiting_.front());
        waiting_.pop_front();
      } else {
        // A copy of the time: the wait lets go of the lock, and a push may move the retries.
        const Clock::time_point until = due->due;
        copyDueOrClosed_.wait_until(lock, until);
        continue;
      }
      ++running_;
      lock.unlock();
      const std::optional<FailureReason> ended = TryOnce(task);
      if (ended) task.partial.reset();  // outside the lock: removing a file may wait on a share
      lock.lock();
      --running_;
      if (ended) {
        ended_.push_back({task.copy.row, std::move(task.copy.key), *ended});
        if (WorthWaking()) endingsWorthTaking_.notify_all();
      } else if (!closed_) {
        retrying_.push_back(std::move(task));
        copyDueOrClosed_.notify_one();  // a thread asleep until a later retry minds this one
      }
    }
  }

  std::vector<Task>::iterator NextDue() {
    return std::min_element(retrying_.begin(), retrying_.end(),
                            [](const Task& a, const Task& b) { return a.due < b.due; });
  }

  // Without threads the job runs each copy itself, waiting out its retries.
  void RunHere(Task task) {
    std::optional<FailureReason> ended;
    while (!(ended = TryOnce(task))) {
      if (!SleepUnlessStopping(task.due - Clock::now())) ended = FailureReason::other;
    }
    std::lock_guard lock(mutex_);
    ended_.push_back({task.copy.row, std::move(task.copy.key), *ended});
  }

  CopyResult CopyOnce(Task& task) {
    const Copy& copy = task.copy;
    if (settings_.copyFile)
      return settings_.copyFile(copy.source, copy.target, &stop_) ? CopyResult{CopyResult::copied, FailureReason::none}
                                                                  : CopyResult{CopyResult::failed, FailureReason::other};
    return CopyFileReplacing(copy.source, copy.target, &stop_, &listings_, &leftovers_, task.partial.get());
  }

  // Asked of the share itself: both folders of the row answer a look begun now.
  bool ShareAnswers(const Copy& copy) {
    if (!FolderAnswers(copy.sourceFolder) || !FolderAnswers(copy.targetFolder)) return false;
    Answered();
    return true;
  }

  // The share answers: the rows that waited for it are tried now rather than at the end of their
  // lengthening waits, and what could not be removed while it was away goes.
  void Answered() {
    const bool wasAway = share_.IsAway();
    share_.Answered();
    if (wasAway) RetryRowsWaitingForTheShareNow();
    if (!leftovers_.Empty()) leftovers_.RemoveAgain();
  }

  // Rows whose own trouble has not begun (failingSince unset) failed only while the share was away.
  void RetryRowsWaitingForTheShareNow() {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (Task& task : retrying_) {
      if (task.failingSince || task.due <= now) continue;
      task.due = now;
      task.wait = std::chrono::milliseconds(0);
    }
    copyDueOrClosed_.notify_all();
  }

  // One try of the copy: none when it was copied, else why not; or nothing when it is to be tried
  // again at task.due. A copy taken after the stop is not tried. After a transient failure the
  // share is asked whether it answers: if it does, the trouble is the file's, and the row fails
  // once it has failed for rowRetryBound, whatever the other rows do; if it does not, the row
  // waits with the job until the share is gone. A row is never failed for a gone share without
  // asking the share once more. A try goes on from the bytes the failed one wrote when the source
  // is the same file, unchanged; the temporary file goes when the row ends.
  std::optional<FailureReason> TryOnce(Task& task) {
    if (Stopping()) return FailureReason::other;  // abandoned: never reported
    if (share_.Gone() && !ShareAnswers(task.copy)) return FailureReason::shareAway;
    const uint64_t keptBefore = task.partial ? task.partial->BytesKept() : 0;
    const CopyResult result = CopyOnce(task);
    if (result.outcome != CopyResult::failedTransiently) {
      Answered();
      return result.outcome == CopyResult::copied ? FailureReason::none : result.reason;
    }
    const Clock::time_point failed = Clock::now();
    if (task.partial && task.partial->BytesKept() > keptBefore) {
      // The file moved on before the failure: the share answers and the row is not stuck.
      Answered();
      task.failingSince.reset();
      task.wait = std::chrono::milliseconds(0);
      task.due = failed;
      return std::nullopt;
    }
    if (ShareAnswers(task.copy)) {
      if (!task.failingSince) task.failingSince = failed;
      if (Clock::now() - *task.failingSince >= settings_.rowRetryBound) return result.reason;
    } else {
      // The row's own time starts again once the share answers.
      task.failingSince.reset();
      share_.Away(failed);
      if (share_.Gone()) return FailureReason::shareAway;
    }
    task.due = Clock::now() + task.wait;
    task.wait = task.wait.count() == 0 ? settings_.retryWait : std::min(task.wait * 2, settings_.longestRetryWait);
    return std::nullopt;
  }

  bool Stopping() const { return stopping_(); }

  // False as soon as the job stops, so that a stop or a close never waits for a retry.
  bool SleepUnlessStopping(Clock::duration wait) {
    constexpr auto kLook = std::chrono::milliseconds(10);
    const Clock::time_point until = Clock::now() + wait;
    while (!Stopping()) {
      const Clock::time_point now = Clock::now();
      if (now >= until) return true;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kLook));
    }
    return false;
  }

  // Whether the job, waiting in Take, should wake now. The rule that keeps a wake-up from being
  // lost: everything it reads (the endings, the copies waiting, retrying and under way,
  // impatience) changes only under mutex_, and whoever makes it true notifies endingsWorthTaking_
  // after the change under that same lock hold, so the job either sees it true before it sleeps
  // or is asleep when the notice comes. Only an ending can make it true; the job sets impatience
  // itself.
  bool WorthWaking() const {
    return !ended_.empty() && (impatient_ || ended_.size() >= wakeAfter_ ||
                               (waiting_.empty() && retrying_.empty() && running_ == 0));
  }

  static constexpr auto kPatience = std::chrono::milliseconds(20);

  const CopyJobSettings& settings_;
  const std::function<bool()> stopping_;
  const std::size_t wakeAfter_;
  const std::atomic<bool>& stop_;  // handed to the file layer, which abandons a copy in flight
  ShareWatch share_;
  // Folders read to find names under another letter case: the job's own, as files change between
  // jobs, and shared by its threads (it locks itself).
  FolderListings listings_;
  Leftovers leftovers_;  // locks itself

  std::mutex mutex_;
  std::condition_variable copyDueOrClosed_;     // the threads wait for a copy, a retry's time, or the close
  std::condition_variable endingsWorthTaking_;  // the job waits for endings (WorthWaking)
  std::deque<Task> waiting_;                    // new copies, in row order
  std::vector<Task> retrying_;                  // copies waiting out a retry
  std::vector<Ending> ended_;
  int running_ = 0;         // copies under way
  bool impatient_ = false;  // the job waited its patience and takes any ending now
  bool closed_ = false;
  std::vector<std::thread> threads_;  // last: joined before the rest goes
};

CopyResult TryLikeACopy(const std::function<CopyResult()>& attempt, const Text& folder,
                        const CopyJobSettings& settings, const std::function<bool()>& stopping) {
  std::optional<Clock::time_point> failingSince;
  std::optional<Clock::time_point> awaySince;
  std::chrono::milliseconds wait{0};
  while (true) {
    const CopyResult result = attempt();
    if (result.outcome != CopyResult::failedTransiently) return result;
    const Clock::time_point failed = Clock::now();
    if (FolderAnswers(folder)) {
      awaySince.reset();
      if (!failingSince) failingSince = failed;
      if (Clock::now() - *failingSince >= settings.rowRetryBound) return result;
    } else {
      failingSince.reset();
      if (!awaySince) awaySince = failed;
      if (failed - *awaySince >= settings.shareAwayBound) return result;
    }
    const Clock::time_point until = Clock::now() + wait;
    while (Clock::now() < until) {
      if (stopping()) return result;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
    }
    if (stopping()) return result;
    wait = wait.count() == 0 ? settings.retryWait : std::min(wait * 2, settings.longestRetryWait);
  }
}

CopyQueue::CopyQueue(const CopyJobSettings& settings, const std::atomic<bool>& stop, std::function<bool()> stopping,
                     std::size_t wakeAfter)
    : threads_(std::make_unique<Threads>(settings, stop, std::move(stopping), wakeAfter)) {}
CopyQueue::~CopyQueue() = default;

int CopyQueue::StartThreads(int count) { return threads_->StartThreads(count); }
void CopyQueue::Push(Copy copy) { threads_->Push(std::move(copy)); }
std::vector<Ending> CopyQueue::Take(bool wait, bool shownAway) { return threads_->Take(wait, shownAway); }
bool CopyQueue::ShareAway() const { return threads_->ShareAway(); }
void CopyQueue::Close() { threads_->Close(); }

}  // namespace morvane
