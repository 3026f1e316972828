// The progress of a copy job on the window's taskbar button (ITaskbarList3, Windows 7 and later).
#pragma once

// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on
// PlatformBinding has a member of that name.
#undef CreateWindow

#include "app/platform_binding.h"

namespace morvane {

// The message Windows sends each top-level window once its taskbar button exists (again after
// Explorer restarts); before it the taskbar object may not be used.
UINT TaskbarButtonCreatedMessage();

// Makes the taskbar object; null where the system has none (before Windows 7, or no shell).
// Tests replace it with a fake.
using TaskbarFactory = ITaskbarList3* (*)();
extern TaskbarFactory taskbarFactory;

class TaskbarProgress {
 public:
  explicit TaskbarProgress(HWND window) : window_(window) {}
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // The button exists (anew): the object is made, and what is shown now is shown on it.
  void ButtonCreated();
  // A job's progress: green for the rows reported, red at its value while the share is away and
  // the job waits, nothing once it has ended. Kept until the button exists.
  void Show(const JobProgress& progress);

 private:
  void Apply();

  HWND window_;
  ITaskbarList3* taskbar_ = nullptr;
  JobProgress shown_{};
};

}  // namespace morvane
