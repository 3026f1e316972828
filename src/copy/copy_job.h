// The copy job: copies every listed file from the source to the target folder on a worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/main_window.h"

namespace morvane {

class CopyJobs;

// The bounds of a job's copies and what tests replace in them; Program hands them to CopyJobs,
// and nothing changes them afterwards.
struct CopyJobSettings {
  int copiesInFlight = 0;  // 0: chosen per job from the folders (CopiesInFlight)
  // Empty: CopyFileReplacing. Runs on the copy threads.
  std::function<bool(const Text& source, const Text& target, const std::atomic<bool>* stop)> copyFile{};

  // A copy that failed transiently is tried again at once, then after retryWait, doubled up to
  // longestRetryWait between tries, without holding a copy thread meanwhile. After each such
  // failure the share is asked (its source and target folders looked at): while it answers, the
  // trouble is the file's and its row fails once it has failed for rowRetryBound, 3 s (six more
  // tries); while it does not, the share is away and the row waits with the job, until the share
  // has been away for shareAwayBound. A share taken for gone is asked again before each row fails.
  std::chrono::milliseconds retryWait{100};
  std::chrono::milliseconds longestRetryWait{2000};
  std::chrono::milliseconds rowRetryBound{3000};
  std::chrono::milliseconds shareAwayBound{30000};
};

// Click handler of 按钮4: queues a job; jobs run one after another on the window's worker.
void StartCopyJob(CopyJobs& jobs);

// One job, on the calling thread: the field check, then every name given (the list as it stood
// when 复制文件 was pressed), up to a few rows in flight on the job's own threads, each row with
// the fields read when it starts; the label and the failure log in row order, then the notices.
// Once stop is set or the window is closed no row starts, the copies in flight are abandoned and
// it returns without a notice. With the generation of the list the names were taken from, each
// reported row's result marks the list's item of that row (see NameList::MarkItems).
void CopyListedFiles(MainWindow& window, const std::vector<Text>& names, const std::atomic<bool>& stop,
                     const CopyJobSettings& settings = {}, std::optional<uint64_t> listGeneration = std::nullopt);

// How many rows a job keeps in flight: many where either folder is on a network or FUSE file
// system, whose every call waits a round trip; few on local disks, which gain little past two.
int CopiesInFlight(bool sourceRemote, bool targetRemote);

// Runs the jobs of one window, one at a time, on a worker thread started by the first job.
class CopyJobs {
 public:
  explicit CopyJobs(MainWindow& window, CopyJobSettings settings = {});
  ~CopyJobs();  // stops and waits for the worker
  CopyJobs(const CopyJobs&) = delete;
  CopyJobs& operator=(const CopyJobs&) = delete;

  // Queues one job with the names the list holds now; it starts when every job queued before it
  // has ended. Ignored once stopped.
  void Start();
  // Stops the running job before its next row (a copy in flight is abandoned), drops the queued
  // ones and waits for the worker. Meant for after the window's Close(), which releases a worker
  // waiting on a control or a message box; on the user-interface thread it also serves the
  // worker's control calls while it waits, so it cannot hang on an open window either.
  void StopAndWait();
  // The same, waiting at most bound: false when a copy still runs then, stuck in a call to a share
  // that answers slowly. Destroying CopyJobs would wait for it; ending the process does not.
  bool StopAndWaitFor(std::optional<std::chrono::milliseconds> bound);
  // True while a job runs or waits.
  bool Busy() const;
  // Waits until no job runs or waits; on the user-interface thread it serves the worker's calls.
  void WaitUntilIdle();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvane
