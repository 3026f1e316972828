// The items of 超级列表框1: texts under one lock, room for a whole sheet, observers told outside it.
#include "app/name_list.h"

#include "app/program_texts.h"

#include <algorithm>
#include <limits>

namespace morvane {

namespace {

// The rows of the largest sheet a workbook can hold.
constexpr std::size_t kSheetRows = 1'048'576;

// What a text holds without a block of its own.
const std::size_t kShortTextRoom = Text().capacity();

}  // namespace

Text MarkTooltip(FailureReason reason) {
  if (reason == FailureReason::none) return {};
  return Text(texts::kRowFailedPrefix) + texts::FailureReasonText(reason);
}

int32_t NameList::AppendItem() {
  int32_t position;
  NameListObserver* observer;
  {
    std::lock_guard lock(mutex_);
    if (items_.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return -1;
    position = static_cast<int32_t>(items_.size());
    // Room for a whole sheet's rows at once: room not yet written takes address space, not
    // memory, and a load of a large sheet then never moves the items it has appended.
    if (items_.capacity() == 0) items_.reserve(kSheetRows);
    items_.emplace_back();
    observer = observer_;
  }
  if (observer) observer->ItemAppended(position);
  return position;
}

void NameList::SetItemText(int32_t position, const Text& text) {
  // A text longer than an item's own room is copied at its own size, before the lock: assigning
  // it into the empty item would round its room up to twice the short-text room, a third more
  // memory for a list of long file names. The old text is freed after the lock too.
  const bool fitsInItem = text.size() <= kShortTextRoom;
  Text copy = fitsInItem ? Text() : text;
  NameListObserver* observer;
  {
    std::lock_guard lock(mutex_);
    if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) return;
    Text& item = items_[static_cast<std::size_t>(position)];
    if (fitsInItem && item.capacity() == kShortTextRoom) {
      item.assign(text);
    } else {
      if (fitsInItem) copy = text;
      item.swap(copy);
    }
    observer = observer_;
  }
  if (observer) observer->ItemChanged(position);
}

Text NameList::GetItemText(int32_t position) const {
  std::lock_guard lock(mutex_);
  if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) return {};
  return items_[static_cast<std::size_t>(position)];
}

void NameList::SetItemTable(const ByteRun& table) {
  NameListObserver* observer;
  {
    std::lock_guard lock(mutex_);
    table_ = table;
    // Only the empty table is ever given, and it describes no items.
    decltype(items_)().swap(items_);
    decltype(marks_)().swap(marks_);
    markedCount_ = 0;
    ++generation_;
    observer = observer_;
  }
  if (observer) observer->ItemsReplaced();
}

void NameList::TruncateItems(int32_t count) {
  NameListObserver* observer;
  {
    std::lock_guard lock(mutex_);
    if (count < 0 || static_cast<std::size_t>(count) >= items_.size()) return;
    items_.erase(items_.begin() + count, items_.end());
    if (marks_.size() > items_.size()) {
      markedCount_ -= static_cast<std::size_t>(
          std::count_if(marks_.begin() + count, marks_.end(), [](FailureReason m) { return m != FailureReason::none; }));
      marks_.resize(items_.size());
    }
    ++generation_;
    observer = observer_;
  }
  if (observer) observer->ItemsReplaced();
}

int32_t NameList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(items_.size());
}

std::vector<Text> NameList::Items() const {
  std::lock_guard lock(mutex_);
  return std::vector<Text>(items_.begin(), items_.end());
}

NameListSnapshot NameList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return {std::vector<Text>(items_.begin(), items_.end()), generation_};
}

FailureReason NameList::GetItemMark(int32_t position) const {
  std::lock_guard lock(mutex_);
  if (position < 0 || static_cast<std::size_t>(position) >= marks_.size()) return FailureReason::none;
  return marks_[static_cast<std::size_t>(position)];
}

bool NameList::HasMarks() const {
  std::lock_guard lock(mutex_);
  return markedCount_ > 0;
}

bool NameList::MarkItems(uint64_t generation, int32_t first, const std::vector<FailureReason>& reasons) {
  int32_t count = 0;
  NameListObserver* observer;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || first < 0 || static_cast<std::size_t>(first) >= items_.size()) return false;
    const std::size_t end = std::min(items_.size(), static_cast<std::size_t>(first) + reasons.size());
    for (std::size_t position = static_cast<std::size_t>(first); position < end; ++position) {
      const FailureReason reason = reasons[position - static_cast<std::size_t>(first)];
      if (position >= marks_.size()) {
        if (reason == FailureReason::none) continue;
        marks_.resize(position + 1, FailureReason::none);
      }
      FailureReason& mark = marks_[position];
      if (mark != FailureReason::none) --markedCount_;
      if (reason != FailureReason::none) ++markedCount_;
      mark = reason;
    }
    count = static_cast<int32_t>(end - static_cast<std::size_t>(first));
    observer = observer_;
  }
  if (observer) observer->ItemsMarked(first, count);
  return true;
}

uint64_t NameList::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void NameList::SetObserver(NameListObserver* observer) {
  std::lock_guard lock(mutex_);
  observer_ = observer;
}

}  // namespace morvane
