// Start-up and shutdown.
#include "app/program_start.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/program_globals.h"
#include "copy/copy_job.h"
#include "services/paths.h"

namespace morvane {
namespace {

std::mutex exitCallbacksMutex;
std::vector<void (*)()> exitCallbacks;

}  // namespace

// Adds the callback only if that pointer is not yet registered, so registering the same function
// twice still runs it once.
void RegisterExitCallback(void (*callback)()) {
  std::lock_guard lock(exitCallbacksMutex);
  if (std::find(exitCallbacks.begin(), exitCallbacks.end(), callback) == exitCallbacks.end())
    exitCallbacks.push_back(callback);
}

void RunExitCallbacks() {
  std::vector<void (*)()> callbacks;
  {
    std::lock_guard lock(exitCallbacksMutex);
    // Empties the shared list under the lock and runs the callbacks after releasing it. A callback
    // may therefore register again without deadlocking, and a second call runs nothing already
    // run.
    callbacks.swap(exitCallbacks);
  }
  for (auto callback : callbacks) callback();
}

void FatalError(PlatformBinding& binding, const Text& message) {
  binding.ShowFatalError(message);
  // std::_Exit ends the process at once. It runs no destructors, no atexit handlers and no
  // registered exit callbacks.
  std::_Exit(-1);
}

int ProgramStart(PlatformBinding& binding) {
  ProgramDirectory = FolderOf(binding.ExecutablePath());
  binding.SetCurrentFolder(ProgramDirectory);
  RegisterExitCallback(&ReleaseProgramGlobals);
  {
    MainWindow window(binding);
    if (!binding.CreateWindow(window)) FatalError(binding, "Morvane: the main window cannot be created.");
    binding.RunMessageLoop();
    // Closing never waits for a copy job: it is told to stop before its next row.
    window.Close();
    // Runs after Close(), which releases a worker waiting on a control or message box. Both run
    // before the window is destroyed at the end of the block.
    window.Jobs().StopAndWait();
  }
  return 0;
}

}  // namespace morvane
