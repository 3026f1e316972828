// ColumnTexts: the texts of one column as a reader packs them, bounded by what the name list
// will hold, and handed over to it row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "services/texts.h"

namespace morvane {

// The texts of one column, row index 0 first, packed: a million names take their bytes and a
// number each rather than a string object and an allocation each. Rows may also share texts
// added once (a workbook's shared strings), so a row holding one costs its number and no copy.
// Rows come in order from the readers and are appended; a row set again or set below the last
// appended one (damaged or odd files) is kept aside, so any order costs no more than a map of
// those rows.
//
// The bytes lie in blocks of kBlockBytes, so that those of rows handed over (Take) can be freed
// while the name list fills: the reader's copy and the list's copy of a column are never held
// whole at once.
class ColumnTexts {
 public:
  ColumnTexts() = default;
  ColumnTexts(ColumnTexts&& other) noexcept;
  ColumnTexts& operator=(ColumnTexts&& other) noexcept;
  ColumnTexts(const ColumnTexts& other);
  ColumnTexts& operator=(const ColumnTexts& other);
  ~ColumnTexts();

  // Shared texts are numbered from 0 in the order added, all before any row's own text.
  void AddShared(std::string_view text);
  std::size_t SharedCount() const { return shared_; }
  // The row takes shared text `shared`, which must have been added.
  void SetShared(std::size_t index, std::size_t shared);
  // Rows between the last one and `index` read as the empty text.
  void Set(std::size_t index, std::string_view text);
  // The empty text past the end.
  Text Get(std::size_t index) const;
  // Get, for a caller that reads each row once and in order (the load into the list): the bytes
  // of the rows before `index` are freed on the way, and those of shared texts once every row
  // holding them is taken. A row before the last one taken, read again, may then read as the
  // empty text.
  Text Take(std::size_t index);
  // One past the highest row set.
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // Drops the rows from `rows` on.
  void Truncate(std::size_t rows);
  // Room for `rows` rows and `shared` more shared texts, as hints.
  void Reserve(std::size_t rows, std::size_t shared, std::size_t bytes);
  std::vector<Text> ToVector() const;
  // True once a text could not be kept: the texts outgrew what a column holds (4 GB, or 4 billion
  // texts), a shared text came after rows' own texts, or the column would take more than
  // kMaxListBytes at its hand-over: the rows' texts as the name list will hold them (a copy per
  // row, a shared text's too), with the shared texts and the replaced rows' old texts, which the
  // reader holds until the end. The reader must then refuse the workbook.
  bool Overflowed() const { return overflowed_; }
  // Far above a million real names, far below what would exhaust the memory of the list.
  static constexpr uint64_t kMaxListBytes = uint64_t{1} << 30;
  static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;     // a row never set
  static constexpr uint32_t kReplaced = 0xFFFFFFFE;  // a row kept aside in replaced_

  // The new text's number, or kEmpty when it does not fit.
  uint32_t Add(std::string_view text);
  void AppendBytes(std::string_view text);
  void SetNumber(std::size_t index, uint32_t number);
  uint32_t Begin(uint32_t number) const { return number == 0 ? 0 : ends_[number - 1]; }
  std::size_t TextSize(uint32_t number) const { return ends_[number] - Begin(number); }
  Text Copy(uint32_t number) const;
  std::size_t RowBytes(std::size_t index) const;
  // Counts what the hand-over will hold: `added` and `removed` bytes of it.
  void Count(std::size_t removed, std::size_t added);
  void FreeBlocks();
  // From the first Take on: how many rows not yet taken hold each shared text, and how many shared
  // texts so held lie (in part) in each block wholly of shared texts.
  void CountSharedUses();
  void ReleaseShared(uint32_t number);

  std::vector<unsigned char*> blocks_;  // block b holds bytes [b * kBlockBytes, (b + 1) * kBlockBytes)
  uint64_t bytes_ = 0;                  // bytes written
  std::size_t freedBlocks_ = 0;         // blocks [0, freedBlocks_) not holding shared texts are freed
  std::vector<uint32_t> ends_;          // text t is bytes [ends_[t-1], ends_[t])
  std::vector<uint32_t> rows_;          // each row's text number
  std::size_t shared_ = 0;              // texts [0, shared_) are shared
  std::map<std::size_t, Text> replaced_;
  bool taking_ = false;                  // Take was called
  std::vector<uint32_t> sharedUses_;     // see CountSharedUses
  std::vector<uint32_t> sharedBlockUses_;
  uint64_t handOverBytes_ = 0;  // see Overflowed
  bool overflowed_ = false;
};

}  // namespace morvane
