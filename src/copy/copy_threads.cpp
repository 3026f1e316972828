// The copy threads of one job and what only they touch: the queue, the share watch, the retries.
//
// Threads
//   copy threads  started by CopyQueue::StartThreads, joined by Close(); they touch the queue, the
//                 share watch, the job's folder listings and the file system, never the window.
//   worker        the job's thread: it pushes copies and takes endings, nothing more.
// Locks (a thread never holds two)
//   Threads::mutex_     the copies waiting, the endings not yet taken, the counts that decide a wake-up.
//   ShareWatch::mutex_  whether the share answers.
//   (FolderListings locks itself inside the file layer, only ever taken during a copy.)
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

// Whether the share answers, as the job's copies find it: away from the first transient failure
// after the last answer (a copy, or a failure for good) until the next answer; gone for good once
// away for longer than its bound, after which no copy is tried.
class ShareWatch {
 public:
  explicit ShareWatch(std::chrono::milliseconds awayBound) : awayBound_(awayBound) {}

  // A try begun at tryStart got an answer.
  void Answered(Clock::time_point tryStart) {
    std::lock_guard lock(mutex_);
    latestAnsweredStart_ = std::max(latestAnsweredStart_.value_or(tryStart), tryStart);
    awaySince_.reset();
  }
  void FailedTransiently(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!awaySince_) awaySince_ = now;
    if (now - *awaySince_ >= awayBound_) gone_ = true;
  }
  // A try begun after the moment got an answer. Tries begun earlier do not count: one may have been
  // answered just as the share went away.
  bool AnsweredTryBegunAfter(Clock::time_point moment) const {
    std::lock_guard lock(mutex_);
    return latestAnsweredStart_ && *latestAnsweredStart_ > moment;
  }
  bool Gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
  }

 private:
  const std::chrono::milliseconds awayBound_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> latestAnsweredStart_;
  std::optional<Clock::time_point> awaySince_;
  bool gone_ = false;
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
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(copy));
    }
    if (threads_.empty()) {
      std::unique_lock lock(mutex_);
      while (!waiting_.empty()) RunFront(lock);
    } else {
      copyWaitingOrClosed_.notify_one();
    }
  }

  // Waking the job for every ending would cost more thread switches than copying a small file; a
  // row that ended waits at most kPatience for its label.
  std::vector<Ending> Take(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait && !endingsWorthTaking_.wait_for(lock, kPatience, [&] { return WorthWaking(); })) {
      impatient_ = true;
      endingsWorthTaking_.wait(lock, [&] { return !ended_.empty(); });
      impatient_ = false;
    }
    return std::exchange(ended_, {});
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      waiting_.clear();
    }
    copyWaitingOrClosed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      copyWaitingOrClosed_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
      if (closed_) return;
      RunFront(lock);
    }
  }

  void RunFront(std::unique_lock<std::mutex>& lock) {
    Copy copy = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    const bool copied = CopyTryingAgain(copy);
    lock.lock();
    --running_;
    ended_.push_back({copy.row, std::move(copy.key), copied});
    if (WorthWaking()) endingsWorthTaking_.notify_all();
  }

  CopyResult CopyOnce(const Copy& copy) {
    if (settings_.copyFile)
      return {settings_.copyFile(copy.source, copy.target, &stop_) ? CopyResult::copied : CopyResult::failed};
    return CopyFileReplacing(copy.source, copy.target, &stop_, &listings_);
  }

  // Tries the copy until it is copied or fails for good; a copy taken after the stop, or once the
  // share is gone, is not tried. Each try starts afresh: a failed one leaves no temporary file.
  bool CopyTryingAgain(const Copy& copy) {
    std::optional<Clock::time_point> firstFailure;
    std::chrono::milliseconds wait{0};  // a dropped request is most often answered at once
    while (!Stopping() && !share_.Gone()) {
      const Clock::time_point tryStart = Clock::now();
      const CopyResult result = CopyOnce(copy);
      if (result.outcome != CopyResult::failedTransiently) {
        share_.Answered(tryStart);
        return result;
      }
      const Clock::time_point now = Clock::now();
      share_.FailedTransiently(now);
      if (!firstFailure) firstFailure = now;
      // Other files are copied meanwhile: the trouble is this file's, and it has had its time.
      if (now - *firstFailure >= settings_.rowRetryBound && share_.AnsweredTryBegunAfter(*firstFailure))
        return false;
      if (!SleepUnlessStopping(wait)) return false;
      wait = wait.count() == 0 ? settings_.retryWait : std::min(wait * 2, settings_.longestRetryWait);
    }
    return false;
  }

  bool Stopping() const { return stopping_(); }

  // False as soon as the job stops, so that a stop or a close never waits for a retry.
  bool SleepUnlessStopping(std::chrono::milliseconds wait) {
    constexpr auto kLook = std::chrono::milliseconds(10);
    const Clock::time_point until = Clock::now() + wait;
    while (!Stopping()) {
      const Clock::time_point now = Clock::now();
      if (now >= until) return true;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kLook));
    }
    return false;
  }

  // Whether the job, waiting in Take, should wake now. Read and changed only under mutex_: every
  // change to what it reads (an ending, a copy begun or ended, impatience) is made under the lock
  // and, where it can make it true, followed by a notify, so that the job never sleeps through an
  // ending that should wake it.
  bool WorthWaking() const {
    return !ended_.empty() &&
           (impatient_ || ended_.size() >= wakeAfter_ || (waiting_.empty() && running_ == 0));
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

  std::mutex mutex_;
  std::condition_variable copyWaitingOrClosed_;  // the threads wait for a copy, or the close
  std::condition_variable endingsWorthTaking_;   // the job waits for endings (WorthWaking)
  std::deque<Copy> waiting_;
  std::vector<Ending> ended_;
  int running_ = 0;         // copies under way
  bool impatient_ = false;  // the job waited its patience and takes any ending now
  bool closed_ = false;
  std::vector<std::thread> threads_;  // last: joined before the rest goes
};

CopyQueue::CopyQueue(const CopyJobSettings& settings, const std::atomic<bool>& stop, std::function<bool()> stopping,
                     std::size_t wakeAfter)
    : threads_(std::make_unique<Threads>(settings, stop, std::move(stopping), wakeAfter)) {}
CopyQueue::~CopyQueue() = default;

int CopyQueue::StartThreads(int count) { return threads_->StartThreads(count); }
void CopyQueue::Push(Copy copy) { threads_->Push(std::move(copy)); }
std::vector<Ending> CopyQueue::Take(bool wait) { return threads_->Take(wait); }
void CopyQueue::Close() { threads_->Close(); }

}  // namespace morvane
