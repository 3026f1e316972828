// Opening a workbook by its signature, whatever the file is called.
#include "load/workbook.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "load/biff.h"
#include "load/byte_reader.h"
#include "load/cfb.h"
#include "load/xml_scanner.h"
#include "load/zip.h"

namespace morvane {

WorkbookFailure ToWorkbookFailure(const ZipFailure& failure) {
  WorkbookFailure result{WorkbookError::Damaged, failure.detail};
  result.zipError = failure.error;
  switch (failure.error) {
    case ZipError::None:
      result.error = WorkbookError::None;
      break;
    case ZipError::Encrypted:
      result.error = WorkbookError::Encrypted;
      break;
    case ZipError::Spanned:
    case ZipError::UnsupportedMethod:
      result.error = WorkbookError::Unsupported;
      break;
    default:
      break;
  }
  return result;
}

WorkbookFailure ToWorkbookFailure(const XmlFailure& failure, std::string_view part) {
  WorkbookFailure result{failure.error == XmlError::None ? WorkbookError::None : WorkbookError::Damaged,
                         std::string(part) + ": " + failure.detail};
  result.xmlError = failure.error;
  return result;
}

uint32_t ColumnTexts::Add(std::string_view text) {
  const std::size_t end = bytes_.size() + text.size();
  if (overflowed_ || end > UINT32_MAX || ends_.size() >= kReplaced) {
    overflowed_ = true;
    return kEmpty;
  }
  bytes_.Append(text);
  ends_.push_back(static_cast<uint32_t>(end));
  return static_cast<uint32_t>(ends_.size() - 1);
}

void ColumnTexts::AddShared(std::string_view text) {
  // Rows' own texts come after the shared ones; a reader adds all of these first.
  if (shared_ != ends_.size()) {
    overflowed_ = true;
    return;
  }
  if (Add(text) != kEmpty) ++shared_;
}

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

void ColumnTexts::CountListBytes(std::size_t removed, std::size_t added) {
  listBytes_ = listBytes_ - removed + added;
  if (listBytes_ > kMaxListBytes) overflowed_ = true;
}

void ColumnTexts::SetNumber(std::size_t index, uint32_t number) {
  if (index >= rows_.size()) {
    // The usual case, a row after the last: nothing to take back.
    rows_.resize(index, kEmpty);
    rows_.push_back(number);
    if (number != kEmpty) CountListBytes(0, TextSize(number));
    return;
  }
  const std::size_t removed = RowBytes(index);
  if (rows_[index] == kReplaced) replaced_.erase(index);
  rows_[index] = number;
  CountListBytes(removed, RowBytes(index));
}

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
  if (number < kReplaced && number >= shared_ && number + 1 == ends_.size()) {
    // The row holds the last text, its own, as when a row repeats: rewritten in place.
    const std::size_t removed = RowBytes(index);
    bytes_.Resize(number == 0 ? 0 : ends_[number - 1]);
    ends_.pop_back();
    rows_[index] = Add(text);
    CountListBytes(removed, RowBytes(index));
    return;
  }
  const std::size_t removed = RowBytes(index);
  replaced_.insert_or_assign(index, Text(text));
  rows_[index] = kReplaced;
  CountListBytes(removed, text.size());
}

Text ColumnTexts::Get(std::size_t index) const {
  if (index >= rows_.size()) return {};
  const uint32_t number = rows_[index];
  if (number == kEmpty) return {};
  if (number == kReplaced) {
    const auto found = replaced_.find(index);
    return found == replaced_.end() ? Text() : found->second;
  }
  return Text(bytes_.View(number == 0 ? 0 : ends_[number - 1], TextSize(number)));
}

void ColumnTexts::Truncate(std::size_t rows) {
  if (rows >= rows_.size()) return;
  std::size_t removed = 0;
  for (std::size_t index = rows; index < rows_.size(); ++index) removed += RowBytes(index);
  CountListBytes(removed, 0);
  rows_.resize(rows);
  replaced_.erase(replaced_.lower_bound(rows), replaced_.end());
}

void ColumnTexts::Reserve(std::size_t rows, std::size_t shared, std::size_t bytes) {
  rows_.reserve(rows);
  // Rows may each bring a text of their own. Room not used costs address space only, but moving
  // texts already held to make it would cost more than it saves.
  ends_.reserve(ends_.size() + shared + (ends_.empty() ? rows : 0));
  bytes_.Reserve(bytes);
}

std::vector<Text> ColumnTexts::ToVector() const {
  std::vector<Text> texts;
  texts.reserve(rows_.size());
  for (std::size_t index = 0; index < rows_.size(); ++index) texts.push_back(Get(index));
  return texts;
}

WorkbookFailure ToWorkbookFailure(const CompoundFileFailure& failure) {
  if (failure.error == CompoundFileError::None) return {};
  return {WorkbookError::Damaged, failure.Detail()};
}

WorkbookFailure ToWorkbookFailure(const BiffFailure& failure) {
  switch (failure.error) {
    case BiffError::None:
      return {};
    case BiffError::Encrypted:
      return {WorkbookError::Encrypted, failure.Detail()};
    case BiffError::OldVersion:
    case BiffError::UnknownVersion:
      return {WorkbookError::Unsupported, failure.Detail()};
    default:
      return {WorkbookError::Damaged, failure.Detail()};
  }
}

WorkbookReadResult ReadFirstSheetColumn(const Text& path) {
  auto file = OpenReadOnlyFile(path);
  if (!file) return {false, {}, {WorkbookError::CannotOpenFile, "cannot open"}};
  return ReadFirstSheetColumn(*file);
}

namespace {

WorkbookReadResult ReadBySignature(const ReadOnlyFile& file) {
  static constexpr unsigned char kZip[4] = {'P', 'K', 3, 4};
  static constexpr unsigned char kCompoundFile[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  unsigned char head[8] = {};
  const std::size_t count = file.Size() < sizeof head ? static_cast<std::size_t>(file.Size()) : sizeof head;
  if (!file.ReadAt(0, std::span<unsigned char>(head, count)))
    return {false, {}, {WorkbookError::CannotOpenFile, "cannot read the first bytes"}};
  if (count >= 4 && std::memcmp(head, kZip, 4) == 0) return ReadOoxmlFirstSheetColumn(file);
  // A compound file is an .xls or a password-protected .xlsx (an EncryptedPackage stream); the
  // .xls reader tells them apart, since it walks the directory anyway.
  if (count == 8 && std::memcmp(head, kCompoundFile, 8) == 0) return ReadXlsFirstSheetColumn(file);
  // Some older writers save the workbook stream bare: a BIFF5 or BIFF8 BOF record opens the file.
  if (count >= 6 && head[0] == 0x09 && head[1] == 0x08 && head[4] == 0x00 &&
      (head[5] == 0x05 || head[5] == 0x06))
    return ReadBiffFirstSheetColumn(file);
  return {false, {}, {WorkbookError::UnknownFormat, "neither a ZIP nor a compound file"}};
}

}  // namespace

WorkbookReadResult ReadFirstSheetColumn(const ReadOnlyFile& file) {
  // The readers bound what a file can make them hold, but memory may still run out, or a thread
  // not start; that is a workbook this machine cannot read, never a crash. The one net for every
  // reader.
  try {
    return ReadBySignature(file);
  } catch (const std::bad_alloc&) {
    return {false, {}, {WorkbookError::Damaged, "out of memory"}};
  } catch (const std::length_error&) {
    return {false, {}, {WorkbookError::Damaged, "out of memory"}};
  } catch (const std::exception& error) {
    return {false, {}, {WorkbookError::Damaged, error.what()}};
  }
}

WorkbookReadResult ReadFirstSheetColumnFromBytes(std::span<const unsigned char> bytes) {
  MemoryFile file(bytes);
  return ReadFirstSheetColumn(file);
}

}  // namespace morvane
