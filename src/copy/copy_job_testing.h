// What tests change in the copy job: how many rows it keeps in flight, the copy of each row and
// how long it waits for a file or a share that fails transiently.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "services/texts.h"

namespace morvane {

struct CopyJobSeams {
  int copiesInFlight = 0;  // 0: chosen per job from the folders
  // Empty: CopyFileReplacing. Runs on the copy threads.
  std::function<bool(const Text& source, const Text& target, const std::atomic<bool>* stop)> copyFile;

  // A copy that failed transiently is tried again at once, then after retryWait, doubled up to
  // longestRetryWait between tries. Its row fails once its tries have taken rowRetryBound while
  // other copies are answered; while no copy is, the share is away and the row waits with the
  // job, until the share has been away for shareAwayBound and every row not copied fails at once.
  std::chrono::milliseconds retryWait{100};
  std::chrono::milliseconds longestRetryWait{2000};
  std::chrono::milliseconds rowRetryBound{5000};
  std::chrono::milliseconds shareAwayBound{30000};
};

// Only tests change it, while no job runs.
extern CopyJobSeams copyJobSeams;

// Puts the seams back when the test ends.
class ScopedCopyJobSeams {
 public:
  ScopedCopyJobSeams() : saved_(copyJobSeams) {}
  ~ScopedCopyJobSeams() { copyJobSeams = saved_; }
  ScopedCopyJobSeams(const ScopedCopyJobSeams&) = delete;
  ScopedCopyJobSeams& operator=(const ScopedCopyJobSeams&) = delete;

 private:
  CopyJobSeams saved_;
};

}  // namespace morvane
