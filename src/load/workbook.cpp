// Opening a workbook by its signature, whatever the file is called.
#include "load/workbook.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "load/biff.h"
#include "load/byte_reader.h"
#include "load/cfb.h"
#include "load/text_list.h"
#include "load/zip.h"

namespace morvane {

WorkbookReadResult ReadFirstSheetColumn(const Text& path) {
  auto file = OpenReadOnlyFile(path);
  if (!file) return {false, {}, {WorkbookError::CannotOpenFile, "cannot open"}};
  WorkbookReadResult result = ReadFirstSheetColumn(*file);
  // Text has no signature: only the name tells a text list.
  if (result.failure.error == WorkbookError::UnknownFormat) {
    if (const auto kind = TextListKindOf(path)) return ReadTextList(*file, *kind);
  }
  return result;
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
