// ColumnTexts: packed texts in blocks, counted as the hand-over into the name list will hold them.
#include "load/column_texts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "services/memory.h"

namespace morvane {

// Starts from the default, empty members and swaps them with `other`'s, so `other` is left empty
// and owns no blocks.
ColumnTexts::ColumnTexts(ColumnTexts&& other) noexcept { *this = std::move(other); }

// Every member is swapped, so the blocks this object held pass to `other` and are freed by its
// destructor. A member left out of the list would end up in both objects or in neither.
ColumnTexts& ColumnTexts::operator=(ColumnTexts&& other) noexcept {
  std::swap(blocks_, other.blocks_);
  std::swap(bytes_, other.bytes_);
  std::swap(freedBlocks_, other.freedBlocks_);
  std::swap(ends_, other.ends_);
  std::swap(rows_, other.rows_);
  std::swap(shared_, other.shared_);
  std::swap(replaced_, other.replaced_);
  std::swap(taking_, other.taking_);
  std::swap(sharedUses_, other.sharedUses_);
  std::swap(sharedBlockUses_, other.sharedBlockUses_);
  std::swap(handOverBytes_, other.handOverBytes_);
  std::swap(overflowed_, other.overflowed_);
  return *this;
}

// Each block gets its own allocation, and blocks already freed by Take stay null. Only the written
// part of a block is copied: with bytes_ at 5 MiB, block 1 starts at 4 MiB, so 1 MiB is copied,
// and a block wholly past bytes_ copies 0 bytes.
ColumnTexts::ColumnTexts(const ColumnTexts& other)
    : bytes_(other.bytes_),
      freedBlocks_(other.freedBlocks_),
      ends_(other.ends_),
      rows_(other.rows_),
      shared_(other.shared_),
      replaced_(other.replaced_),
      taking_(other.taking_),
      sharedUses_(other.sharedUses_),
      sharedBlockUses_(other.sharedBlockUses_),
      handOverBytes_(other.handOverBytes_),
      overflowed_(other.overflowed_) {
  blocks_.reserve(other.blocks_.size());
  for (std::size_t index = 0; index < other.blocks_.size(); ++index) {
    const unsigned char* block = other.blocks_[index];
    unsigned char* copy = nullptr;
    if (block) {
      copy = static_cast<unsigned char*>(AllocateLargeBlock(kBlockBytes));
      // A constructor that throws runs no destructor, so the blocks copied so far are freed here
      // before the throw.
      if (!copy) {
        for (unsigned char* made : blocks_)
          if (made) FreeLargeBlock(made, kBlockBytes);
        throw std::bad_alloc();
      }
      const uint64_t start = uint64_t{index} * kBlockBytes;
      const uint64_t used = bytes_ > start ? bytes_ - start : 0;
      std::memcpy(copy, block, static_cast<std::size_t>(std::min<uint64_t>(used, kBlockBytes)));
    }
    blocks_.push_back(copy);
  }
}

ColumnTexts& ColumnTexts::operator=(const ColumnTexts& other) {
  // The copy is built first, so a bad_alloc leaves this object unchanged. The move-assignment then
  // swaps, and the temporary frees the old blocks.
  if (this != &other) *this = ColumnTexts(other);
  return *this;
}

ColumnTexts::~ColumnTexts() {
  for (unsigned char* block : blocks_)
    if (block) FreeLargeBlock(block, kBlockBytes);
}

// A text may straddle a block edge. With bytes_ at kBlockBytes - 3 and a 10-byte text, 3 bytes end
// the current block, a new block is made, and 7 bytes go into it. The reserve comes before the
// allocation so that push_back cannot throw after the block exists and leak it.
void ColumnTexts::AppendBytes(std::string_view text) {
  while (!text.empty()) {
    const auto block = static_cast<std::size_t>(bytes_ / kBlockBytes);
    const auto at = static_cast<std::size_t>(bytes_ % kBlockBytes);
    if (block == blocks_.size()) {
      blocks_.reserve(block + 1);
      auto* fresh = static_cast<unsigned char*>(AllocateLargeBlock(kBlockBytes));
      if (!fresh) throw std::bad_alloc();  // the reader's net reports it
      blocks_.push_back(fresh);
    }
    const std::size_t count = std::min(text.size(), kBlockBytes - at);
    std::memcpy(blocks_[block] + at, text.data(), count);
    bytes_ += count;
    text.remove_prefix(count);
  }
}

// A text's number is its index in ends_. The end must fit uint32_t, and the count stays below
// kReplaced, so a number never equals kReplaced or kEmpty. Once overflowed_ is set, every later
// Add refuses.
uint32_t ColumnTexts::Add(std::string_view text) {
  const uint64_t end = bytes_ + text.size();
  if (overflowed_ || end > UINT32_MAX || ends_.size() >= kReplaced) {
    overflowed_ = true;
    return kEmpty;
  }
  AppendBytes(text);
  ends_.push_back(static_cast<uint32_t>(end));
  return static_cast<uint32_t>(ends_.size() - 1);
}

// A text inside one block is copied in one step. Otherwise it is joined across blocks: at offset
// kBlockBytes - 2 with 5 bytes, 2 come from the first block and 3 from the next.
Text ColumnTexts::Copy(uint32_t number) const {
  uint64_t at = Begin(number);
  std::size_t left = TextSize(number);
  const auto first = static_cast<std::size_t>(at / kBlockBytes);
  const auto offset = static_cast<std::size_t>(at % kBlockBytes);
  // Read once and in order, a row's block may be freed already (see Take).
  if (left == 0 || !blocks_[first]) return {};
  if (offset + left <= kBlockBytes) return Text(reinterpret_cast<const char*>(blocks_[first] + offset), left);
  Text text;
  text.reserve(left);
  while (left > 0) {
    const unsigned char* block = blocks_[static_cast<std::size_t>(at / kBlockBytes)];
    const auto from = static_cast<std::size_t>(at % kBlockBytes);
    const std::size_t count = std::min(left, kBlockBytes - from);
    text.append(reinterpret_cast<const char*>(block + from), count);
    at += count;
    left -= count;
  }
  return text;
}

// The check keeps numbers [0, shared_) for shared texts alone. Any own text added before this one
// sets overflowed_.
void ColumnTexts::AddShared(std::string_view text) {
  // Rows' own texts come after the shared ones; a reader adds all of these first.
  if (shared_ != ends_.size()) {
    overflowed_ = true;
    return;
  }
  if (Add(text) == kEmpty) return;
  ++shared_;
  Count(0, text.size());  // held until the end
}

// These are the bytes the row hands over; a replaced row missing from the map counts 0.
std::size_t ColumnTexts::RowBytes(std::size_t index) const {
  if (index >= rows_.size()) return 0;
  const uint32_t number = rows_[index];
  if (number == kEmpty) return 0;
  if (number == kReplaced) {
    const auto found = replaced_.find(index);
    return found == replaced_.end() ? 0 : found->second.size();
  }
  return TextSize(number);
}

// overflowed_ is set once the running total passes kMaxListBytes, and nothing here clears it.
void ColumnTexts::Count(std::size_t removed, std::size_t added) {
  handOverBytes_ = handOverBytes_ - removed + added;
  if (handOverBytes_ > kMaxListBytes) overflowed_ = true;
}

// Rows skipped between the last one and `index` are filled with kEmpty and count nothing.
void ColumnTexts::SetNumber(std::size_t index, uint32_t number) {
  if (index >= rows_.size()) {
    // The usual case, a row after the last: nothing to take back.
    rows_.resize(index, kEmpty);
    rows_.push_back(number);
    if (number != kEmpty) Count(0, TextSize(number));
    return;
  }
  const uint32_t old = rows_[index];
  // A row's own packed text stays held when the row changes: its bytes still count.
  const std::size_t removed = old >= shared_ && old < kReplaced ? 0 : RowBytes(index);
  if (old == kReplaced) replaced_.erase(index);
  rows_[index] = number;
  Count(removed, RowBytes(index));
}

// A number not yet added as a shared text is ignored, and the row keeps what it held.
void ColumnTexts::SetShared(std::size_t index, std::size_t shared) {
  if (shared >= shared_) return;
  SetNumber(index, static_cast<uint32_t>(shared));
}

void ColumnTexts::Set(std::size_t index, std::string_view text) {
  if (index >= rows_.size()) {
    SetNumber(index, Add(text));
    return;
  }
  const uint32_t number = rows_[index];
  // Own texts are numbered in order, so only the newest one can be rewritten in place. bytes_
  // rewinds to its start and ends_ drops it, so Add hands back the same number and overwrites the
  // old bytes.
  if (number < kReplaced && number >= shared_ && number + 1 == ends_.size()) {
    // The row holds the last text, its own, as when a row repeats: rewritten in place.
    const std::size_t removed = RowBytes(index);
    bytes_ = Begin(number);
    ends_.pop_back();
    rows_[index] = Add(text);
    Count(removed, RowBytes(index));
    return;
  }
  // Any other row goes to replaced_. Its old own text stays in the blocks and stays counted, as in
  // SetNumber.
  const std::size_t removed = number >= shared_ && number < kReplaced ? 0 : RowBytes(index);
  replaced_.insert_or_assign(index, Text(text));
  rows_[index] = kReplaced;
  Count(removed, text.size());
}

// Shares the kEmpty and kReplaced cases with RowBytes, but returns the text instead of its size.
Text ColumnTexts::Get(std::size_t index) const {
  if (index >= rows_.size()) return {};
  const uint32_t number = rows_[index];
  if (number == kEmpty) return {};
  if (number == kReplaced) {
    const auto found = replaced_.find(index);
    return found == replaced_.end() ? Text() : found->second;
  }
  return Copy(number);
}

// taking_ is set first, so Take runs this once, even when there are no shared texts.
// sharedBlockUses_ covers only the blocks wholly below sharedEnd, rounding down. With 4 MiB blocks
// and sharedEnd at 9 MiB, blocks 0 and 1 are counted, while block 2, where own texts begin, is
// left to the end. Blocks that no row uses are freed at once.
void ColumnTexts::CountSharedUses() {
  taking_ = true;
  if (shared_ == 0) return;
  sharedUses_.assign(shared_, 0);
  for (const uint32_t number : rows_)
    if (number < shared_) ++sharedUses_[number];
  // Only blocks holding nothing but shared texts are freed this way; the one where rows' own
  // texts begin is left to the end.
  const uint64_t sharedEnd = ends_[shared_ - 1];
  sharedBlockUses_.assign(static_cast<std::size_t>(sharedEnd / kBlockBytes), 0);
  for (uint32_t number = 0; number < shared_; ++number) {
    if (sharedUses_[number] == 0 || TextSize(number) == 0) continue;
    const auto first = static_cast<std::size_t>(Begin(number) / kBlockBytes);
    // The end is exclusive, hence the -1. Empty texts were skipped above, since for them end - 1
    // would fall before the start.
    const auto last = static_cast<std::size_t>((uint64_t{ends_[number]} - 1) / kBlockBytes);
    for (std::size_t block = first; block <= last && block < sharedBlockUses_.size(); ++block)
      ++sharedBlockUses_[block];
  }
  for (std::size_t block = 0; block < sharedBlockUses_.size(); ++block)
    if (sharedBlockUses_[block] == 0 && blocks_[block]) {
      FreeLargeBlock(blocks_[block], kBlockBytes);
      blocks_[block] = nullptr;
    }
}

// The zero guard keeps a count at 0 from wrapping. Blocks are released only when the text's last
// holder is taken.
void ColumnTexts::ReleaseShared(uint32_t number) {
  if (sharedUses_[number] == 0 || --sharedUses_[number] != 0 || TextSize(number) == 0) return;
  const auto first = static_cast<std::size_t>(Begin(number) / kBlockBytes);
  const auto last = static_cast<std::size_t>((uint64_t{ends_[number]} - 1) / kBlockBytes);
  for (std::size_t block = first; block <= last && block < sharedBlockUses_.size(); ++block)
    if (--sharedBlockUses_[block] == 0 && blocks_[block]) {
      FreeLargeBlock(blocks_[block], kBlockBytes);
      blocks_[block] = nullptr;
    }
}

Text ColumnTexts::Take(std::size_t index) {
  if (!taking_) CountSharedUses();
  if (index >= rows_.size()) return {};
  const uint32_t number = rows_[index];
  // The text is moved out and the row becomes kEmpty, so a second Take reads it as empty.
  if (number == kReplaced) {
    const auto found = replaced_.find(index);
    if (found == replaced_.end()) return {};
    Text text = std::move(found->second);
    replaced_.erase(found);
    rows_[index] = kEmpty;
    return text;
  }
  if (number == kEmpty) return {};
  Text text = Copy(number);
  if (number < shared_) {
    // Taken, the row no longer holds the text: the list has its copy.
    rows_[index] = kEmpty;
    ReleaseShared(number);
  } else {
    // Own texts are packed in row order: every byte before this row's end belongs to rows
    // already taken, or to none, except the shared texts at the start.
    const uint64_t sharedEnd = shared_ == 0 ? 0 : ends_[shared_ - 1];
    const uint64_t end = ends_[number];
    // freedBlocks_ walks over the blocks that end at or before this text's end. With an end of 9
    // MiB, blocks 0 and 1 go and block 2 stays. Blocks that start below sharedEnd are skipped and
    // left to ReleaseShared.
    for (; (freedBlocks_ + 1) * uint64_t{kBlockBytes} <= end; ++freedBlocks_) {
      unsigned char*& block = blocks_[freedBlocks_];
      if (freedBlocks_ * uint64_t{kBlockBytes} < sharedEnd || !block) continue;
      FreeLargeBlock(block, kBlockBytes);
      block = nullptr;
    }
  }
  return text;
}

// Only shared and replaced rows give back their counted bytes. Own packed texts stay in the blocks
// and stay counted. lower_bound drops the replaced entries from `rows` on.
void ColumnTexts::Truncate(std::size_t rows) {
  if (rows >= rows_.size()) return;
  std::size_t removed = 0;
  for (std::size_t index = rows; index < rows_.size(); ++index)
    if (rows_[index] < shared_ || rows_[index] == kReplaced) removed += RowBytes(index);
  Count(removed, 0);
  rows_.resize(rows);
  replaced_.erase(replaced_.lower_bound(rows), replaced_.end());
}

// The per-row reserve of ends_ applies only while nothing is added yet.
void ColumnTexts::Reserve(std::size_t rows, std::size_t shared, std::size_t bytes) {
  rows_.reserve(rows);
  // Rows may each bring a text of their own.
  ends_.reserve(ends_.size() + shared + (ends_.empty() ? rows : 0));
  blocks_.reserve(static_cast<std::size_t>((bytes_ + bytes) / kBlockBytes + 1));
}

// Reads through Get, so nothing is freed here. After Take, the rows already taken may come out
// empty.
std::vector<Text> ColumnTexts::ToVector() const {
  std::vector<Text> texts;
  texts.reserve(rows_.size());
  for (std::size_t index = 0; index < rows_.size(); ++index) texts.push_back(Get(index));
  return texts;
}

}  // namespace morvane
