// NameList: the items of 超级列表框1, safe to use from any thread, one lock per operation.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "services/files.h"
#include "services/memory.h"
#include "services/texts.h"

namespace morvane {

// Told of every change, on the thread that made it (the user-interface thread in the program).
class NameListObserver {
 public:
  virtual ~NameListObserver() = default;
  virtual void ItemAppended(int32_t position) = 0;
  virtual void ItemChanged(int32_t position) = 0;
  virtual void ItemsReplaced() = 0;
  // The marks of count items from first changed.
  virtual void ItemsMarked(int32_t /*first*/, int32_t /*count*/) {}
};

// A marked item's tooltip, in Chinese: "复制失败：" and the reason; empty for none.
Text MarkTooltip(FailureReason reason);

// The list as a job saw it at its click: its items and the list's generation then.
struct NameListSnapshot {
  std::vector<Text> items;
  uint64_t generation = 0;
};

class NameList {
 public:
  // Position of the new item (holding the empty text), or -1 when the list cannot grow.
  int32_t AppendItem();
  // A position that names no item changes nothing.
  void SetItemText(int32_t position, const Text& text);
  // The item's text, whole; the empty text for a position that names no item.
  Text GetItemText(int32_t position) const;
  // Drops the items from `count` on (a load that could not finish takes its rows back).
  void TruncateItems(int32_t count);
  // Replaces the item table; items are rebuilt from it (an empty table leaves no item).
  void SetItemTable(const ByteRun& table);
  int32_t Count() const;
  // Every item's text, in order: the list as it stands.
  std::vector<Text> Items() const;
  // The same with the generation it belongs to.
  NameListSnapshot Snapshot() const;

  // Each item's mark: why the last job that reported it could not copy it, none when it could or
  // no job has. New items are unmarked; clearing the list drops the marks with the items.
  FailureReason GetItemMark(int32_t position) const;
  // True when some item is marked.
  bool HasMarks() const;
  // Marks the items from first on, one reason each, if the list is still of the generation the
  // job saw: rows are only ever appended within a generation, so the items it names stand where
  // the job saw them. Items past the end are left alone. False when nothing was marked for that.
  bool MarkItems(uint64_t generation, int32_t first, const std::vector<FailureReason>& reasons);
  // Counted up whenever items are removed (a clear, a load taking its rows back).
  uint64_t Generation() const;

  // At most one observer; null to stop observing.
  void SetObserver(NameListObserver* observer);

 private:
  mutable std::mutex mutex_;
  // Items of a large list fill huge pages where the system has them.
  std::vector<Text, LargeBlockAllocator<Text>> items_;
  ByteRun table_;
  // Shorter than items_ when the last items are unmarked; empty until a failure is marked, so a
  // list no job has failed on costs nothing more.
  std::vector<FailureReason> marks_;
  std::size_t markedCount_ = 0;
  uint64_t generation_ = 0;
  NameListObserver* observer_ = nullptr;
};

}  // namespace morvane
