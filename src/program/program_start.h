// The program put together on a platform binding: the window model, its event table bound to the
// operations, the copy jobs; start-up and shutdown.
#pragma once

#include <vector>

#include "app/drops.h"
#include "app/main_window.h"
#include "app/platform_binding.h"
#include "copy/copy_job.h"

namespace morvane {

// The window model with its five buttons bound to their handlers, and the copy jobs the window's
// 复制文件 queues. Ending it closes the window, then stops the copy jobs and waits for them.
class Program {
 public:
  // The settings go to the copy jobs: tests shorten their bounds and replace their copies.
  explicit Program(PlatformBinding& binding, CopyJobSettings copySettings = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  MainWindow& Window();
  CopyJobs& Jobs();

 private:
  MainWindow window_;
  CopyJobs jobs_;
};

// Prepares the process, shows the window, runs the loop until it is closed; 0 after a normal close.
// A window that cannot be created is fatal: a message, then the process ends with -1. The files
// given to the program (full paths, made before the current folder changes) are dropped on the
// window once the loop runs.
int ProgramStart(PlatformBinding& binding, const std::vector<DroppedPath>& givenFiles = {});

// Exit callbacks, run in registration order by RunExitCallbacks; registering one twice changes nothing.
void RegisterExitCallback(void (*callback)());
void RunExitCallbacks();

// Shows the message and ends the process at once with -1, without the exit callbacks.
[[noreturn]] void FatalError(PlatformBinding& binding, const Text& message);

}  // namespace morvane
