// Broken compound files are refused as damaged, without a crash or a hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "load/byte_reader.h"
#include "load/cfb.h"
#include "load/workbook.h"
#include "services/files.h"
#include "xls_test_builder.h"

namespace morvane {
namespace {

using testing::Bytes;
using testing::PutU32;

Bytes FixtureBytes(const std::string& name) {
  return ReadWholeFile(std::string(MORVANE_FIXTURES_DIR) + "/xls/" + name);
}

WorkbookReadResult Read(const Bytes& bytes) {
  MemoryFile file(bytes);
  return ReadXlsFirstSheetColumn(file);
}

Bytes SmallWorkbook() {
  using testing::Record;
  Bytes number = {0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // A1 = 1
  return testing::WorkbookStream(0x0600, {}, Record(0x0203, number));
}

TEST(CfbDamagedTest, BuiltFilesOfBothVersionsReadBeforeTheyAreBroken) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    const auto result = Read(testing::CompoundFileWith({{u"Workbook", SmallWorkbook()}}, version).bytes);
    ASSERT_TRUE(result.ok) << result.failure.detail;
    EXPECT_EQ(result.column.texts.ToVector(), std::vector<Text>{"1"});
  }
}

// Opens the compound file and its workbook stream as the .xls reader does: the first failure.
CompoundFileFailure OpenWorkbookStream(const ReadOnlyFile& file) {
  CompoundFileFailure failure;
  const auto compound = CompoundFile::Open(file, failure);
  if (!compound) return failure;
  const auto index = compound->FindRootStream(u"Workbook");
  if (!index) return {CompoundFileError::None, CompoundFilePart::Stream, UINT64_MAX};
  compound->OpenStream(*index, failure);
  return failure;
}

CompoundFileFailure OpenWorkbookStream(const Bytes& bytes) {
  MemoryFile file(bytes);
  return OpenWorkbookStream(file);
}

TEST(CfbDamagedTest, BrokenStructuresAreRefused) {
  const auto built = testing::CompoundFileWith({{u"Workbook", SmallWorkbook()}});
  const uint32_t first = built.firstSectors[0];
  const uint32_t last = first + 7;  // the stream fills 8 sectors
  using E = CompoundFileError;
  using P = CompoundFilePart;
  const struct {
    const char* what;
    std::function<void(Bytes&)> breakIt;
    CompoundFileError error;
    CompoundFilePart part;
    uint64_t at;
  } cases[] = {
      {"FAT chain loops back", [&](Bytes& b) { PutU32(b, built.FatEntryOffset(first + 3), first); },
       E::ChainLoops, P::Stream, first},
      {"FAT chain loops on itself", [&](Bytes& b) { PutU32(b, built.FatEntryOffset(first), first); },
       E::ChainLoops, P::Stream, first},
      {"FAT chain leaves the file", [&](Bytes& b) { PutU32(b, built.FatEntryOffset(first), 5000); },
       E::SectorOutOfRange, P::Stream, 5000},
      {"FAT chain ends early",
       [&](Bytes& b) { PutU32(b, built.FatEntryOffset(first), testing::kEndOfChain); }, E::ChainEndsEarly,
       P::Stream, first},
      {"FAT sector beyond the file", [&](Bytes& b) { PutU32(b, 76, 90); }, E::FatSectorOutOfRange, P::Fat,
       90},
      {"more FAT sectors than the file holds", [&](Bytes& b) { PutU32(b, 44, 0x10000000); },
       E::TooManyFatSectors, P::Header, 0x10000000},
      {"directory sector out of range", [&](Bytes& b) { PutU32(b, 48, 0xFFFFFF00); }, E::SectorOutOfRange,
       P::Directory, 0xFFFFFF00},
      {"stream larger than the file",
       [&](Bytes& b) { PutU32(b, built.DirectoryEntryOffset(1) + 120, 0x7FFFFFFF); }, E::StreamLargerThanFile,
       P::Stream, 0x7FFFFFFF},
      {"sector shift of 20", [&](Bytes& b) { b[30] = 20; }, E::SectorShift, P::Header, 20},
      {"mini sector shift of 7", [&](Bytes& b) { b[32] = 7; }, E::MiniSectorShift, P::Header, 7},
      {"no signature", [&](Bytes& b) { b[0] = 0; }, E::NoSignature, P::Header, 0},
      {"no root entry", [&](Bytes& b) { b[built.DirectoryEntryOffset(0) + 66] = 1; }, E::NoRootEntry,
       P::Directory, 0},
      {"cut a sector before the stream's last", [&](Bytes& b) { b.resize(b.size() - 1000); },
       E::SectorOutOfRange, P::Stream, last},
      {"cut a byte before the stream's end", [&](Bytes& b) { b.pop_back(); }, E::StreamCut, P::Stream, last},
      {"cut inside the header", [&](Bytes& b) { b.resize(300); }, E::ShorterThanHeader, P::Header, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = built.bytes;
    c.breakIt(bytes);
    const CompoundFileFailure failure = OpenWorkbookStream(bytes);
    EXPECT_EQ(failure.error, c.error) << failure.Detail();
    EXPECT_EQ(failure.part, c.part) << failure.Detail();
    EXPECT_EQ(failure.at, c.at) << failure.Detail();
    // The .xls reader refuses each as damaged.
    EXPECT_EQ(Read(bytes).failure.error, WorkbookError::Damaged);
  }
}

TEST(CfbDamagedTest, FileEndingInsideItsLastSectorIsReadWhenTheStreamIsWhole) {
  // Writers need not pad the last sector: a stream whose bytes all lie in the file is read, one
  // that loses a byte is not.
  Bytes stream = SmallWorkbook();
  stream.resize(4096 + 512, 0);  // past the mini stream's cutoff, in 9 sectors
  auto built = testing::CompoundFileWith({{u"Workbook", stream}});
  const uint32_t size = 4096 + 212;
  PutU32(built.bytes, built.DirectoryEntryOffset(1) + 120, size);
  const size_t streamEnd = (built.firstSectors[0] + 1) * 512 + size;
  Bytes whole(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(streamEnd));
  const auto result = Read(whole);
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.texts.ToVector(), std::vector<Text>{"1"});
  whole.pop_back();
  EXPECT_EQ(OpenWorkbookStream(whole).error, CompoundFileError::StreamCut);
}

// A file of any size whose bytes past the given ones read as zeros, as a sparse file's do; it
// counts what is read.
class SparseFile : public ReadOnlyFile {
 public:
  SparseFile(Bytes start, uint64_t size) : start_(std::move(start)), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<unsigned char> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    bytesRead += out.size();
    for (size_t i = 0; i < out.size(); ++i) out[i] = offset + i < start_.size() ? start_[offset + i] : 0;
    return true;
  }
  mutable uint64_t bytesRead = 0;

 private:
  Bytes start_;
  uint64_t size_;
};

// Hostile headers on files of gigabytes (sparse, a few kilobytes on disk): what the header
// declares is never allocated nor read ahead. The test command runs these under ASan with a
// memory cap as well.
TEST(CfbHostileTest, DeclaredSizesCostWhatIsRead) {
  const auto built = testing::CompoundFileWith({{u"Workbook", SmallWorkbook()}});
  const uint64_t kGiB = uint64_t{1} << 30;
  const uint32_t kDifat = 1000;
  const struct {
    const char* what;
    uint64_t fileSize;
    uint32_t fatSectors;   // declared
    uint32_t difatSector;  // where the list of FAT sectors goes on after the header's 109
    CompoundFileError error;
  } cases[] = {
      {"10 million FAT sectors in 40 GiB", 40 * kGiB, 10'000'000, kDifat,
       CompoundFileError::TooManyFatSectors},
      {"more FAT sectors than a workbook needs", 40 * kGiB, 300'000, kDifat,
       CompoundFileError::TooManyFatSectors},
      {"every FAT sector 3 GiB would need", 3 * kGiB, 3 * (kGiB / 512) / 128, kDifat,
       CompoundFileError::None},
      {"DIFAT chain out of the file", 3 * kGiB, 1000, 0xFFFFFFF0, CompoundFileError::DifatChainBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every FAT sector listed is sector 0, the real one: the header's 109 and those of one DIFAT
    // sector that names itself as the next.
    Bytes start = built.bytes;
    start.resize((kDifat + 2) * 512, 0);
    for (int i = 1; i < 109; ++i) PutU32(start, 76 + i * 4, 0);
    PutU32(start, (kDifat + 1) * 512 + 127 * 4, kDifat);
    PutU32(start, 44, c.fatSectors);
    PutU32(start, 68, c.difatSector);
    const SparseFile file(start, c.fileSize);
    const CompoundFileFailure failure = OpenWorkbookStream(file);
    EXPECT_EQ(failure.error, c.error) << failure.Detail();
    EXPECT_LT(file.bytesRead, uint64_t{16} << 20);
    if (c.error == CompoundFileError::None) {
      const auto result = ReadXlsFirstSheetColumn(file);
      ASSERT_TRUE(result.ok) << result.failure.detail;
      EXPECT_EQ(result.column.texts.ToVector(), std::vector<Text>{"1"});
    }
  }
}

TEST(CfbDamagedTest, DirectoryCycleEndsTheSearch) {
  auto built = testing::CompoundFileWith({{u"Other", Bytes(10, 0)}, {u"WORKBOOK", SmallWorkbook()}});
  // Entry 2's right sibling points back at entry 1: the walk must end and still find the stream.
  PutU32(built.bytes, built.DirectoryEntryOffset(2) + 72, 1);
  const auto result = Read(built.bytes);
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.texts.ToVector(), std::vector<Text>{"1"});
}

// A writer may leave out the padding of the mini stream's last container sector, as of any last
// sector: text.xls with its mini stream moved to the file's end (sectors 10 to 14), the file
// ending 11 bytes into sector 14, reads as the whole file does, since the workbook stream's
// bytes are all there.
TEST(CfbDamagedTest, AMiniStreamCutInItsPaddingReads) {
  Bytes bytes = FixtureBytes("text.xls");
  ASSERT_EQ(bytes.size(), 11u * 512);
  const auto expected = Read(bytes);
  ASSERT_TRUE(expected.ok);
  for (uint32_t sector = 3; sector <= 7; ++sector)
    bytes.insert(bytes.end(), bytes.begin() + (sector + 1) * 512, bytes.begin() + (sector + 2) * 512);
  for (uint32_t sector = 10; sector <= 14; ++sector) PutU32(bytes, 512 + sector * 4, sector == 14 ? 0xFFFFFFFE : sector + 1);
  PutU32(bytes, 9 * 512 + 116, 10);  // the root entry's first sector
  bytes.resize(15 * 512 + 11);
  const auto result = Read(bytes);
  ASSERT_TRUE(result.ok) << result.failure.detail;
  EXPECT_EQ(result.column.texts.ToVector(), expected.column.texts.ToVector());
}

TEST(CfbDamagedTest, EveryPrefixIsRefusedOrReadWhole) {
  // A cut in the padding after the last stream's end loses nothing; any other cut is damage,
  // never a shorter column. text.xls keeps its workbook in the mini stream, sst_continue.xls in
  // ordinary sectors.
  for (const char* name : {"text.xls", "text.biff5.xls", "sst_continue.xls"}) {
    const Bytes whole = FixtureBytes(name);
    ASSERT_FALSE(whole.empty()) << name;
    const auto expected = Read(whole);
    ASSERT_TRUE(expected.ok) << name;
    const size_t step = whole.size() > 20000 ? 97 : 1;
    for (size_t keep = 0; keep < whole.size(); keep += step) {
      const auto result = Read(Bytes(whole.begin(), whole.begin() + keep));
      if (result.ok) {
        ASSERT_EQ(result.column.lastUsedRow, expected.column.lastUsedRow) << name << " cut to " << keep;
        ASSERT_EQ(result.column.texts.ToVector(), expected.column.texts.ToVector())
            << name << " cut to " << keep;
      } else {
        ASSERT_EQ(result.failure.error, WorkbookError::Damaged) << name << " cut to " << keep;
      }
    }
  }
}

}  // namespace
}  // namespace morvane
