// The copy threads of one job: the copies waiting for a thread, each copy's tries, the share's
// presence, and the endings waiting for the job. Only the copy job uses it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "copy/copy_job.h"
#include "services/files.h"
#include "services/texts.h"

namespace morvane {

// One file to copy. key is SameFileKey of the target; the folders are the fields as read when
// the row started, asked whether the share answers when the copy keeps failing.
struct Copy {
  int64_t row;
  Text source;
  Text target;
  Text key;
  Text sourceFolder;
  Text targetFolder;
};

struct Ending {
  int64_t row;
  Text key;
  bool copied;
};

// Runs attempt on the calling thread until it passes or fails for good, trying a transient
// failure again as a copy is tried: while the folder answers, for up to settings.rowRetryBound;
// while it does not, for up to settings.shareAwayBound. Gives up at once when stopping says so.
CopyResult TryLikeACopy(const std::function<CopyResult()>& attempt, const Text& folder,
                        const CopyJobSettings& settings, const std::function<bool()>& stopping);

// The copies wait in row order for a thread and the endings wait for the job. The threads take
// the next copy themselves, so they never wait for the job while it is busy with the window.
class CopyQueue {
 public:
  // stopping is asked on the copy threads, true once the job stops; stop, set by then, is handed
  // to the file layer to abandon a copy in flight. wakeAfter: how many endings are worth waking
  // the job for while copies are still under way.
  CopyQueue(const CopyJobSettings& settings, const std::atomic<bool>& stop, std::function<bool()> stopping,
            std::size_t wakeAfter);
  ~CopyQueue();  // Close()
  CopyQueue(const CopyQueue&) = delete;
  CopyQueue& operator=(const CopyQueue&) = delete;

  // Up to count threads, as many as the system gives; how many there are. With none, the job runs
  // each copy itself as it pushes it.
  int StartThreads(int count);
  void Push(Copy copy);
  // The endings so far. With wait, at least one: a batch of them, or the last while nothing else
  // is under way or waiting.
  std::vector<Ending> Take(bool wait);
  // Drops the copies not begun and joins the threads once their copies in hand have ended.
  void Close();

 private:
  class Threads;
  std::unique_ptr<Threads> threads_;
};

}  // namespace morvane
