// The event table, the ownership of the copy jobs, start-up and shutdown.
#include "program/program_start.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "app/program_globals.h"
#include "load/load.h"
#include "pickers/pickers.h"
#include "services/paths.h"

namespace morvane {
namespace {

// How long a close waits for the copies in flight to be abandoned.
constexpr std::chrono::milliseconds kCloseWait{500};

std::mutex exitCallbacksMutex;
std::vector<void (*)()> exitCallbacks;

}  // namespace

Program::Program(PlatformBinding& binding, CopyJobSettings copySettings)
    : window_(binding), jobs_(window_, std::move(copySettings)) {
  window_.SetEventTable({
      {Control::按钮1, [this] { LoadNamesFromWorkbook(window_); }},
      {Control::按钮2, [this] { ChooseSourceFolder(window_); }},
      {Control::按钮3, [this] { ClearNameList(window_); }},
      {Control::按钮4, [this] { StartCopyJob(jobs_); }},
      {Control::按钮5, [this] { ChooseTargetFolder(window_); }},
  });
  window_.SetDropHandler([this](const DropAction& action) {
    if (action.kind == DropAction::Kind::SetField) {
      window_.SetEditText(action.field, action.path);
      return;
    }
    // As if chosen in the open-file dialog, which offers it again next time.
    window_.OpenFileDialogFileName() = action.path;
    window_.SetEditText(Control::编辑框1, action.path);
    LoadNamesFromField(window_);
  });
}

// The window goes first: closing it releases a worker waiting on a control or a message box, so
// the jobs can stop.
Program::~Program() {
  window_.Close();
  jobs_.StopAndWait();
}

MainWindow& Program::Window() { return window_; }
CopyJobs& Program::Jobs() { return jobs_; }

void RegisterExitCallback(void (*callback)()) {
  std::lock_guard lock(exitCallbacksMutex);
  if (std::find(exitCallbacks.begin(), exitCallbacks.end(), callback) == exitCallbacks.end())
    exitCallbacks.push_back(callback);
}

void RunExitCallbacks() {
  std::vector<void (*)()> callbacks;
  {
    std::lock_guard lock(exitCallbacksMutex);
    callbacks.swap(exitCallbacks);
  }
  for (auto callback : callbacks) callback();
}

void FatalError(PlatformBinding& binding, const Text& message) {
  binding.ShowFatalError(message);
  std::_Exit(-1);
}

int ProgramStart(PlatformBinding& binding, const std::vector<DroppedPath>& givenFiles) {
  ProgramDirectory = FolderOf(binding.ExecutablePath());
  binding.SetCurrentFolder(ProgramDirectory);
  RegisterExitCallback(&ReleaseProgramGlobals);
  {
    Program program(binding);
    if (!binding.CreateWindow(program.Window()))
      FatalError(binding, "Morvane: the main window cannot be created.");
    if (!givenFiles.empty()) {
      MainWindow& window = program.Window();
      binding.RunFromMessageLoop([&window, givenFiles] { window.Drop(std::nullopt, givenFiles); });
    }
    binding.RunMessageLoop();
    // Closing never waits for a copy job: it is told to stop before its next row. A copy stuck in
    // a call to a share that answers slowly cannot be cut short, so the process ends without it:
    // its unfinished copy is a file without a name where the system has them (Linux), which goes
    // with the process.
    program.Window().Close();
    if (!program.Jobs().StopAndWaitFor(kCloseWait)) {
      RunExitCallbacks();
      std::_Exit(0);
    }
  }
  return 0;
}

}  // namespace morvane
