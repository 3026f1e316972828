// The job's progress on the taskbar button, through a fake taskbar object in place of the shell's.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/program_globals.h"
#include "app/program_texts.h"
#include "platform/win32/taskbar_progress.h"
#include "window_fixture.h"

namespace morvane {
namespace {

// What the window asked of the taskbar: a state (TBPF_*), or a value as done of total.
struct Call {
  // kind picks how the two numbers read: for state, first holds the TBPF flag and second is 0; for
  // value, first is done and second is total. The defaulted == lets EXPECT_EQ compare whole
  // vectors of calls.
  enum Kind { state, value } kind;
  ULONGLONG first;
  ULONGLONG second;
  bool operator==(const Call&) const = default;
};
Call State(TBPFLAG flag) { return {Call::state, static_cast<ULONGLONG>(flag), 0}; }
Call Value(ULONGLONG done, ULONGLONG total) { return {Call::value, done, total}; }

// Found by argument-dependent lookup, gtest uses this printer in failure messages, so a mismatch
// shows as "state 2/0" or "value 3/10" rather than raw bytes.
void PrintTo(const Call& call, std::ostream* out) {
  *out << (call.kind == Call::state ? "state " : "value ") << call.first << "/" << call.second;
}

// Each ITaskbarList3 method succeeds. Only the two progress setters record anything. references
// only counts AddRef and Release and never frees, because the object is a fixture member that
// outlives the window holding it.
class FakeTaskbar : public ITaskbarList3 {
 public:
  std::vector<Call> calls;
  HWND window = nullptr;
  int references = 1;

  // Asked for any other interface, it gives null and E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return S_OK; }
  // The handle is kept so the test can check that the progress went to the main window's button.
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG done, ULONGLONG total) override {
    window = hwnd;
    calls.push_back(Value(done, total));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG flag) override {
    window = hwnd;
    calls.push_back(State(flag));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};

// The factory lambda captures nothing, so it reaches the fixture's fake through this global. A
// null fake makes the factory return null. made counts factory calls.
FakeTaskbar* fake = nullptr;
int made = 0;

class TaskbarTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    fake = &fake_;
    made = 0;
    // The previous factory is kept in saved_ and put back in TearDown, after the window has let
    // its taskbar object go.
    saved_ = std::exchange(taskbarFactory, [] {
      ++made;
      return fake ? static_cast<ITaskbarList3*>(fake) : nullptr;
    });
  }
  void TearDown() override {
    WindowTest::TearDown();  // the window lets its taskbar object go
    taskbarFactory = saved_;
    fake = nullptr;
  }
  // Sends the message the shell uses to announce the window's taskbar button, as if the button had
  // just appeared.
  void ButtonCreated() { SendMessageW(Main(), TaskbarButtonCreatedMessage(), 0, 0); }

  FakeTaskbar fake_;
  TaskbarFactory saved_ = nullptr;
};

TEST_F(TaskbarTest, TheButtonShowsTheJobOnceItExistsRedWhileWaitingAndNothingAtTheEnd) {
  using S = JobProgress::State;
  // Before the button exists nothing is asked of the taskbar; what is shown then waits for it.
  binding_->ShowJobProgress({S::running, 3, 10});
  // No button yet, so the factory has not been asked for an object.
  EXPECT_EQ(made, 0);
  ButtonCreated();
  // The first button makes the window ask for its object once and show the pending running 3/10.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(fake_.window, Main());
  binding_->ShowJobProgress({S::waiting, 3, 10});
  binding_->ShowJobProgress({S::waiting, 3, 10});  // no change, no call
  binding_->ShowJobProgress({S::running, 4, 10});
  binding_->ShowJobProgress({});
  // Each change sends the state, then the value. running 3/10 gives NORMAL and 3/10. waiting gives
  // ERROR and 3/10. The repeated waiting gives nothing. running 4/10 gives NORMAL and 4/10. The
  // empty progress gives only NOPROGRESS, with no value.
  EXPECT_EQ(fake_.calls, (std::vector<Call>{State(TBPF_NORMAL), Value(3, 10), State(TBPF_ERROR), Value(3, 10),
                                            State(TBPF_NORMAL), Value(4, 10), State(TBPF_NOPROGRESS)}));
  // Explorer restarted: a new button, the same object, the state shown again.
  ButtonCreated();
  // The object from the first button is kept, so the factory is not asked again.
  EXPECT_EQ(made, 1);
  // The replayed state is the last one shown, the cleared one.
  EXPECT_EQ(fake_.calls.back(), State(TBPF_NOPROGRESS));
}

TEST_F(TaskbarTest, AJobThroughTheWindowEndsWithTheButtonClearedAndTheLabelItsOwn) {
  ButtonCreated();
  fake_.calls.clear();  // the new button told that nothing runs
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  // The process id in the folder name keeps runs in different processes apart.
  const std::wstring target = std::wstring(base) + L"morvane-taskbar-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  char narrow[MAX_PATH * 2] = {};
  // Text holds code-page-936 bytes, so the wide temp path is narrowed to that code page before
  // going into the edit boxes.
  WideCharToMultiByte(936, 0, target.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
  // The source folder is missing: every row fails, which is a job all the same.
  window_->SetEditText(Control::编辑框2, Text(narrow) + "\\missing");
  window_->SetEditText(Control::编辑框3, Text(narrow));
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    window_->Names().SetItemText(window_->Names().AppendItem(), name);
  RowCount = 4;
  // Clicking 按钮4 starts the job over the four names.
  SendMessageW(Handle(Control::按钮4), BM_CLICK, 0, 0);
  std::vector<std::wstring> messages;
  // A box shown by another thread of the process is pressed on each round and its message kept for
  // the check below.
  ASSERT_TRUE(PumpUntil([&] {
    CloseOtherThreadsBoxes(messages);
    return !program_->Jobs().Busy();
  }));
  // At least the first state, the final value and the clearing are needed for the three checks
  // that follow.
  ASSERT_GE(fake_.calls.size(), 3u);
  EXPECT_EQ(fake_.calls.front(), State(TBPF_NORMAL));
  // All four rows count as done even though each failed, so the last value is 4 of 4.
  EXPECT_EQ(fake_.calls[fake_.calls.size() - 2], Value(4, 4));
  EXPECT_EQ(fake_.calls.back(), State(TBPF_NOPROGRESS));
  EXPECT_EQ(WindowText(Handle(Control::标签1)), L"100%");
  EXPECT_EQ(messages, std::vector<std::wstring>{Wide(texts::kFailuresNotice)});
  // Removes the file the job left in the target folder, since RemoveDirectoryW removes only an
  // empty folder.
  DeleteFileW((target + L"\\\u590D\u5236\u5931\u8D25\u6587\u4EF6.txt").c_str());
  RemoveDirectoryW(target.c_str());
}

TEST_F(TaskbarTest, WithoutATaskbarObjectNothingIsShownAndNothingFails) {
  fake = nullptr;  // a system before Windows 7
  ButtonCreated();
  // The factory is still asked once when the button appears, and it gets null.
  EXPECT_EQ(made, 1);
  binding_->ShowJobProgress({JobProgress::State::running, 1, 2});
  binding_->ShowJobProgress({});
  // With no object, progress updates reach no taskbar and the test runs on without a crash.
  EXPECT_TRUE(fake_.calls.empty());
}

}  // namespace
}  // namespace morvane
