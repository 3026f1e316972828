// The ZIP layer: entries streamed in any chunk size, and every declared size, flag and checksum
// held against what the archive really holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "load/byte_reader.h"
#include "load/zip.h"
#include "services/files.h"

namespace morvane {
namespace {

// Reads a fixture from the directory that MORVANE_FIXTURES_DIR names at build time; the file name
// is appended after a slash.
ByteRun Fixture(const char* name) {
  return ReadWholeFile(Text(std::string(MORVANE_FIXTURES_DIR) + "/" + name));
}

// Reads a whole entry with reads of at most chunk bytes; the error when it fails.
ZipError ReadEntry(const ByteRun& archiveBytes, const char* name, std::size_t chunk, std::string& content,
                   ZipLimits limits = {}) {
  // The archive reads from an in-memory copy of the bytes, so each case can corrupt its own copy
  // without touching the fixture on disk.
  MemoryFile file(archiveBytes);
  ZipFailure failure;
  auto archive = ZipArchive::Open(file, failure, limits);
  if (!archive) return failure.error;
  const ZipEntry* entry = archive->Find(name);
  // NotZip here only marks "no entry by that name". The test cases never expect it.
  if (!entry) return ZipError::NotZip;
  auto reader = archive->OpenEntry(*entry, failure);
  if (!reader) return failure.error;
  content.clear();
  // A chunk of 1 makes every Read return at most one byte. This drives the reader through every
  // internal buffer boundary.
  std::vector<unsigned char> buffer(chunk);
  for (;;) {
    const int64_t got = reader->Read(buffer.data(), buffer.size());
    // A negative count is the only failure signal. The reason is then taken from the reader, not
    // from failure.
    if (got < 0) return reader->Error();
    // Zero means the entry ended. Size and CRC errors surface as a negative count before this, so
    // reaching it means the entry passed every check.
    if (got == 0) return ZipError::None;
    content.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
  }
}

// The offset of the central header naming this entry.
std::size_t CentralHeader(const ByteRun& bytes, std::string_view name) {
  // The standard central header is 46 fixed bytes: name length at 28, name at 46. The bound keeps
  // that fixed part inside the buffer.
  for (std::size_t i = 0; i + 46 < bytes.size(); ++i)
    if (LoadU32(&bytes[i]) == 0x02014b50 && LoadU16(&bytes[i + 28]) == name.size() &&
        std::memcmp(&bytes[i + 46], name.data(), name.size()) == 0)
      return i;
  // The caller treats 0 as "not found" and asserts against it.
  return 0;
}

void PutU32(ByteRun& bytes, std::size_t at, uint32_t value) {
  // Stores the value little-endian, as ZIP fields are: 0x11223344 becomes 44 33 22 11 at at..at+3.
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(value >> (8 * k));
}

TEST(Zip, EntriesReadTheSameInAnyChunkSizeAndStructure) {
  std::string whole;
  // A 64 KiB chunk gives the reference content. Every other archive and chunk size must match it
  // byte for byte.
  ASSERT_EQ(ReadEntry(Fixture("text.xlsx"), "xl/worksheets/sheet1.xml", 1 << 16, whole), ZipError::None);
  ASSERT_NE(whole.find("<sheetData>"), std::string::npos);
  for (const char* archive : {"text.xlsx", "zip_descriptors.xlsx", "zip64.xlsx"}) {
    for (std::size_t chunk : {1, 3, 100, 4096}) {
      SCOPED_TRACE(std::string(archive) + " chunk " + std::to_string(chunk));
      std::string content;
      // The name differs in case and has a leading slash, yet must still be found. Find is
      // expected to ignore both.
      ASSERT_EQ(ReadEntry(Fixture(archive), "/XL/Worksheets/Sheet1.xml", chunk, content), ZipError::None);
      EXPECT_EQ(content, whole);
    }
  }
}

TEST(Zip, DeclaredSizesFlagsAndChecksumsAreHeld) {
  const ByteRun original = Fixture("text.xlsx");
  const char* sheet = "xl/worksheets/sheet1.xml";
  const std::size_t header = CentralHeader(original, sheet);
  ASSERT_NE(header, 0u);
  // In the central header, the compressed size is at 20, the uncompressed size at 24 and the local
  // header offset at 42.
  const uint32_t compressed = LoadU32(&original[header + 20]);
  const uint32_t uncompressed = LoadU32(&original[header + 24]);
  const uint32_t localHeader = LoadU32(&original[header + 42]);
  // Entry data follows the 30-byte local header, its name and its extra field. With the local
  // header at 0, a 24-byte name and no extra field, the data starts at 54.
  const std::size_t data =
      localHeader + 30 + LoadU16(&original[localHeader + 26]) + LoadU16(&original[localHeader + 28]);

  struct Case {
    const char* what;
    void (*change)(ByteRun&, std::size_t header, std::size_t data, uint32_t compressed,
                   uint32_t uncompressed);
    ZipError error;
    // Only the size-bound case overrides the defaults. The others run with default limits.
    ZipLimits limits = {};
  } cases[] = {
      {"more bytes than declared",
       [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t u) { PutU32(b, h + 24, u - 1); },
       ZipError::SizeMismatch},
      {"fewer bytes than declared",
       [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t u) { PutU32(b, h + 24, u + 1); },
       ZipError::SizeMismatch},
      {"a forged size past the inflate ratio",
       [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t) { PutU32(b, h + 24, 0xFFFFFFF0); },
       ZipError::TooLarge},
      {"a size past the bound",
       [](ByteRun&, std::size_t, std::size_t, uint32_t, uint32_t) {},
       ZipError::TooLarge,
       {.maximumEntrySize = 100}},
      {"CRC mismatch", [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t) { b[h + 16] ^= 1; },
       ZipError::ChecksumMismatch},
      {"compressed bytes damaged: inflate ends early",
       [](ByteRun& b, std::size_t, std::size_t d, uint32_t c, uint32_t) {
         // Flips 8 compressed bytes a third of the way in. The expected error is SizeMismatch
         // rather than ChecksumMismatch, because the damaged stream ends before the declared size
         // is reached.
         for (uint32_t i = c / 3; i < c / 3 + 8; ++i) b[d + i] ^= 0x5A;
       },
       ZipError::SizeMismatch},
      {"compressed size past the file",
       [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t) { PutU32(b, h + 20, 0x7FFFFFFF); },
       ZipError::DataOutsideFile},
      {"local header offset past the file",
       [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t) { PutU32(b, h + 42, 0x7FFFFFFF); },
       ZipError::HeaderMissing},
      {"encrypted", [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t) { b[h + 8] |= 1; },
       ZipError::Encrypted},
      {"another method", [](ByteRun& b, std::size_t h, std::size_t, uint32_t, uint32_t) { b[h + 10] = 14; },
       ZipError::UnsupportedMethod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes a fresh copy, so the corruptions never add up.
    ByteRun bytes = original;
    c.change(bytes, header, data, compressed, uncompressed);
    std::string content;
    // Only central-directory fields or data bytes are changed. Every error must therefore come
    // from holding those fields against the local header and the inflated data.
    EXPECT_EQ(ReadEntry(bytes, sheet, 4096, content, c.limits), c.error);
  }
}

TEST(Zip, BrokenDirectoriesAreRefused) {
  const ByteRun original = Fixture("text.xlsx");
  // The end record is taken as the last 22 bytes. That holds only when the archive has no comment,
  // which the assert confirms through the record's signature.
  std::size_t end = original.size() - 22;
  ASSERT_EQ(LoadU32(&original[end]), 0x06054b50u);
  struct Case {
    const char* what;
    std::size_t offset;
    uint32_t value;
    int width;
  } cases[] = {
      {"entry count beyond the directory", end + 10, 0xFFFF, 2},
      {"directory offset past the end", end + 16, 0xFFFFFF00, 4},
      {"directory size past the end", end + 12, 0x00FFFFFF, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteRun bytes = original;
    // Writes the field little-endian over width bytes: two for the entry count at +10, four for
    // the size at +12 and for the offset at +16.
    for (int k = 0; k < c.width; ++k) bytes[c.offset + k] = static_cast<unsigned char>(c.value >> (8 * k));
    MemoryFile file(bytes);
    ZipFailure failure;
    EXPECT_EQ(ZipArchive::Open(file, failure), nullptr);
    EXPECT_EQ(failure.error, ZipError::DirectoryOutOfPlace) << failure.detail;
  }
}

// Memory running out while the worker inflates ahead is thrown again on the reader's thread, where
// the load's net reports it as out of memory, not as an unreadable part.
TEST(Zip, ReadAheadHandsTheWorkersExceptionToTheReader) {
  struct FailingStream : ByteStream {
    int reads = 0;
    int64_t Read(unsigned char* out, std::size_t capacity) override {
      // Only the first source read succeeds. The second throws, and that read happens on the
      // read-ahead worker rather than on the test's thread.
      if (++reads > 1) throw std::bad_alloc();
      std::memset(out, 'x', capacity);
      return static_cast<int64_t>(capacity);
    }
  } source;
  ReadAheadStream stream(source);
  std::vector<unsigned char> buffer(1 << 20);
  uint64_t total = 0;
  EXPECT_THROW(
      {
        for (;;) {
          const int64_t got = stream.Read(buffer.data(), buffer.size());
          // Every read before the exception must deliver data. A zero or negative count fails here
          // instead of passing as an end.
          ASSERT_GT(got, 0);
          total += static_cast<uint64_t>(got);
        }
      },
      std::bad_alloc);
  // Proves the first filled block reached the reader before the exception was thrown again.
  EXPECT_GT(total, 0u);
}

// A part whose reading stopped early is read on to its end, where its CRC is checked; asking again
// there finds the end again.
TEST(Zip, ReadAheadReadsAfterTheEndFindTheEnd) {
  struct EndingStream : ByteStream {
    // 3 MiB does not divide by 100000: 31 full reads, then 45728 bytes, then the end.
    int64_t left = 3 << 20;
    int64_t Read(unsigned char* out, std::size_t capacity) override {
      const int64_t count = std::min<int64_t>(left, static_cast<int64_t>(capacity));
      std::memset(out, 'x', static_cast<std::size_t>(count));
      left -= count;
      return count;
    }
  } source;
  ReadAheadStream stream(source);
  std::vector<unsigned char> buffer(100000);
  int64_t total = 0;
  for (int64_t got; (got = stream.Read(buffer.data(), buffer.size())) > 0;) total += got;
  EXPECT_EQ(total, 3 << 20);
  // Reads after the end keep returning 0; they neither block nor fail.
  EXPECT_EQ(stream.Read(buffer.data(), buffer.size()), 0);
  EXPECT_EQ(stream.Read(buffer.data(), buffer.size()), 0);
}

TEST(ByteReader, ReadsPastTheEndFailAndStayFailed) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7};
  ByteReader reader(bytes);
  EXPECT_EQ(reader.U16(), 0x0201);
  // Bytes 3 to 6 read little-endian, leaving the position at 6 with one byte left.
  EXPECT_EQ(reader.U32(), 0x06050403u);
  // A two-byte read with one byte left fails, returns 0 and does not advance.
  EXPECT_EQ(reader.U16(), 0);  // one byte left
  EXPECT_TRUE(reader.Failed());
  // Failure is sticky: even a read that would fit returns 0.
  EXPECT_EQ(reader.U8(), 0);  // stays failed although a byte is left
  EXPECT_EQ(reader.Position(), 6u);

  ByteReader whole(bytes);
  // Sub takes the next 3 bytes as its own bounded reader and advances whole past them.
  ByteReader sub = whole.Sub(3);
  EXPECT_EQ(sub.U16(), 0x0201);
  // The sub-reader's bound is 3 bytes, not the 7 of the parent, so the second U16 fails.
  EXPECT_EQ(sub.U16(), 0);
  EXPECT_TRUE(sub.Failed());
  // whole continues at byte 4 because Sub consumed bytes 1 to 3.
  EXPECT_EQ(whole.U32(), 0x07060504u);
  EXPECT_TRUE(whole.Ok());
  EXPECT_TRUE(whole.Sub(1).Failed());
  // A Sub longer than what is left fails both the new reader and its parent.
  EXPECT_TRUE(whole.Failed());
}

}  // namespace
}  // namespace morvane
