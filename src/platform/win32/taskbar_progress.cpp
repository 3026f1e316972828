// The taskbar button's progress: the shell's object, made once the button exists.
#include "platform/win32/taskbar_progress.h"

namespace morvane {
namespace {

// CLSID_TaskbarList, asked for ITaskbarList3: a system before Windows 7 has the object but not
// the interface, and gets no progress.
ITaskbarList3* MakeShellTaskbar() {
  ITaskbarList3* taskbar = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&taskbar))))
    return nullptr;
  if (FAILED(taskbar->HrInit())) {
    taskbar->Release();
    return nullptr;
  }
  return taskbar;
}

}  // namespace

TaskbarFactory taskbarFactory = MakeShellTaskbar;

UINT TaskbarButtonCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

TaskbarProgress::~TaskbarProgress() {
  if (taskbar_) taskbar_->Release();
}

void TaskbarProgress::ButtonCreated() {
  if (!taskbar_) taskbar_ = taskbarFactory();
  Apply();
}

void TaskbarProgress::Show(const JobProgress& progress) {
  if (progress == shown_) return;
  shown_ = progress;
  Apply();
}

void TaskbarProgress::Apply() {
  if (!taskbar_) return;
  switch (shown_.state) {
    case JobProgress::State::none:
      taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
      return;
    case JobProgress::State::running:
      taskbar_->SetProgressState(window_, TBPF_NORMAL);
      break;
    case JobProgress::State::waiting:
      taskbar_->SetProgressState(window_, TBPF_ERROR);
      break;
  }
  taskbar_->SetProgressValue(window_, static_cast<ULONGLONG>(shown_.done),
                             static_cast<ULONGLONG>(shown_.total > 0 ? shown_.total : 1));
}

}  // namespace morvane
