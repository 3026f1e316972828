// The binding of the tests and benchmarks: control texts in memory, dialogs answered from queues.
#include "platform/headless/headless_binding.h"

#include <chrono>

#include "load/spreadsheet.h"

namespace morvane {

HeadlessBinding::HeadlessBinding() = default;

// Every control's text is reset from kControlDefinitions, so a second Attach discards earlier
// writes. The wake callback sets woken_ under mutex_ and notifies, which cuts PumpUntil's current
// wait short when a worker posts a call.
void HeadlessBinding::Attach(MainWindow& window) {
  std::lock_guard lock(mutex_);
  window_ = &window;
  for (const ControlDefinition& definition : kControlDefinitions) texts_[definition.control] = definition.initialText;
  window.Calls().SetWake([this] {
    std::lock_guard wakeLock(mutex_);
    woken_ = true;
    wake_.notify_all();
  });
}

// Each round serves pending calls, then checks done(), then waits for a wake. The wait lasts at
// most 5 ms, so a call posted without a wake is still served within a round. With the default
// 10000 ms and no wakes, that is about 2000 rounds.
bool HeadlessBinding::PumpUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (true) {
    // Served calls and done() both run before mutex_ is taken, since the binding's own methods
    // lock it and std::mutex does not nest.
    if (window_) window_->Calls().ServePending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // wait_until is false only when it timed out with woken_ still false. Only then, and only past
    // the deadline, does the loop end with a last done(). A wake arriving after the deadline still
    // buys another round.
    if (!wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                          [&] { return woken_; }) &&
        std::chrono::steady_clock::now() >= deadline) {
      // done() may ask the binding for what it recorded, which takes this lock.
      lock.unlock();
      return done();
    }
    // Cleared under the lock, so the next wait blocks until a new wake.
    woken_ = false;
  }
}

void HeadlessBinding::QueueFolderAnswer(const Text& path) {
  std::lock_guard lock(mutex_);
  // Answers are taken first in, first out, one per BrowseForFolder.
  folderAnswers_.push_back(path);
}

void HeadlessBinding::QueueOpenFileAnswer(std::optional<Text> path) {
  std::lock_guard lock(mutex_);
  openFileAnswers_.push_back(std::move(path));
}

std::vector<Text> HeadlessBinding::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<OpenFileDialogRequest> HeadlessBinding::OpenFileRequests() const {
  std::lock_guard lock(mutex_);
  return openFileRequests_;
}

std::vector<Text> HeadlessBinding::FolderPrompts() const {
  std::lock_guard lock(mutex_);
  return folderPrompts_;
}

std::vector<Text> HeadlessBinding::LabelHistory(Control label) const {
  std::lock_guard lock(mutex_);
  const auto found = history_.find(label);
  // A label never written gives an empty list rather than an error.
  return found == history_.end() ? std::vector<Text>{} : found->second;
}

Text HeadlessBinding::ExecutablePath() { return executablePath; }

// Always succeeds and leaves the process's current folder as it is.
bool HeadlessBinding::SetCurrentFolder(const Text&) { return true; }

bool HeadlessBinding::CreateWindow(MainWindow& window) {
  Attach(window);
  return true;
}

void HeadlessBinding::RunMessageLoop() {
  // The window closes at once: there is no user.
  if (window_) window_->Close();
}

Text HeadlessBinding::ReadControlText(Control control) {
  std::lock_guard lock(mutex_);
  // A control missing from the definitions is inserted here and reads as empty text.
  return texts_[control];
}

void HeadlessBinding::WriteControlText(Control control, const Text& text) {
  std::lock_guard lock(mutex_);
  texts_[control] = text;
  // Every write is kept, equal repeats included, unlike ShowJobProgress.
  history_[control].push_back(text);
}

void HeadlessBinding::ShowMessageBox(const Text&, const Text& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

Text HeadlessBinding::BrowseForFolder(const Text& prompt) {
  std::lock_guard lock(mutex_);
  // The prompt is recorded even when no answer is queued. An empty queue returns empty text, which
  // the pickers take as a cancel.
  folderPrompts_.push_back(prompt);
  if (folderAnswers_.empty()) return {};
  Text answer = folderAnswers_.front();
  folderAnswers_.pop_front();
  return answer;
}

bool HeadlessBinding::ShowOpenFileDialog(OpenFileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  openFileRequests_.push_back(request);
  if (openFileAnswers_.empty()) return false;
  auto answer = openFileAnswers_.front();
  openFileAnswers_.pop_front();
  // A queued nothing uses up one answer and reports a cancel, leaving request.fileName untouched.
  if (!answer) return false;
  request.fileName = *answer;
  return true;
}

std::unique_ptr<SpreadsheetOperations> HeadlessBinding::CreateAutomationServer() {
  // Without a factory there is no server, as with QtBinding.
  return automationFactory ? automationFactory() : nullptr;
}

// Fatal errors land in Messages() with an empty caption.
void HeadlessBinding::ShowFatalError(const Text& message) { ShowMessageBox({}, message); }

std::vector<JobProgress> HeadlessBinding::ProgressHistory() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void HeadlessBinding::ShowJobProgress(const JobProgress& progress) {
  std::lock_guard lock(mutex_);
  // Only a repeat of the last entry is dropped: A, A, B, A is recorded as A, B, A.
  if (progress_.empty() || !(progress_.back() == progress)) progress_.push_back(progress);
}

}  // namespace morvane
