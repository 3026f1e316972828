// What tests change in the copy job: how many rows it keeps in flight and the copy of each row.
#pragma once

#include <atomic>
#include <functional>

#include "services/texts.h"

namespace morvane {

struct CopyJobSeams {
  int copiesInFlight = 0;  // 0: chosen per job from the folders
  // Empty: CopyFileReplacing. Runs on the copy threads.
  std::function<bool(const Text& source, const Text& target, const std::atomic<bool>* stop)> copyFile;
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
