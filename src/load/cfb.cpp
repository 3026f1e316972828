// Reading streams out of a compound file (MS-CFB): header, DIFAT, FAT, mini FAT, directory.
#include "load/cfb.h"

#include <algorithm>
#include <cstring>

#include "load/byte_reader.h"
#include "services/texts.h"

namespace morvane {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirectoryEntrySize = 128;
// Caps no real workbook reaches, so that a header's claims cannot make the reader allocate or
// walk what the file does not hold. BIFF addresses 4 GiB of workbook stream; the FAT may map four
// times that. The directory and the mini FAT are small tables, and the mini stream holds only
// streams under 4 KiB.
constexpr uint64_t kMaxFatMappedBytes = uint64_t{16} << 30;
constexpr uint64_t kMaxTableBytes = uint64_t{32} << 20;
constexpr uint64_t kMaxMiniStreamBytes = uint64_t{64} << 20;

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return SameIgnoringAsciiCase(a, b);
}

std::vector<uint32_t> ToSectorNumbers(const std::vector<unsigned char>& bytes) {
  std::vector<uint32_t> numbers(bytes.size() / 4);
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = LoadU32(bytes.data() + i * 4);
  return numbers;
}

bool Fail(CompoundFileFailure& failure, CompoundFileError error, uint64_t at = 0) {
  failure.error = error;
  failure.at = at;
  return false;
}

}  // namespace

std::string CompoundFileFailure::Detail() const {
  static constexpr const char* kParts[] = {"header", "FAT", "directory", "mini FAT", "mini stream", "stream"};
  static constexpr const char* kErrors[] = {"no error",
                                            "shorter than its header",
                                            "no signature",
                                            "sector shift",
                                            "mini sector shift",
                                            "FAT sectors declared",
                                            "DIFAT chain broken at sector",
                                            "FAT sector beyond the end of the file",
                                            "chain reaches sector out of range",
                                            "chain loops at sector",
                                            "chain without an end, next",
                                            "chain ends before the stream, at sector",
                                            "stream larger than its container, bytes",
                                            "end of the file cuts sector",
                                            "larger than a workbook's, bytes",
                                            "no directory",
                                            "no root entry",
                                            "end of the file cuts entry"};
  return std::string("compound file ") + kParts[static_cast<int>(part)] + ": " +
         kErrors[static_cast<int>(error)] + " " + std::to_string(at);
}

std::optional<CompoundFile> CompoundFile::Open(const ReadOnlyFile& file, CompoundFileFailure& failure) {
  failure = {};
  unsigned char header[kHeaderSize];
  if (file.Size() < kHeaderSize || !file.ReadAt(0, header)) {
    Fail(failure, CompoundFileError::ShorterThanHeader);
    return std::nullopt;
  }
  CompoundFile compound(file);
  if (!compound.ReadHeader(header, failure) || !compound.ReadFatSectorList(header, failure))
    return std::nullopt;
  failure.part = CompoundFilePart::Directory;
  if (!compound.ReadDirectory(LoadU32(header + 48), failure)) return std::nullopt;
  failure = {};
  return compound;
}

// Compound File Header (MS-CFB 2.2)
bool CompoundFile::ReadHeader(std::span<const unsigned char> header, CompoundFileFailure& failure) {
  if (std::memcmp(header.data(), kSignature, sizeof kSignature) != 0)
    return Fail(failure, CompoundFileError::NoSignature);
  const uint16_t sectorShift = LoadU16(&header[30]);
  if (sectorShift != 9 && sectorShift != 12)
    return Fail(failure, CompoundFileError::SectorShift, sectorShift);
  if (LoadU16(&header[32]) != 6)
    return Fail(failure, CompoundFileError::MiniSectorShift, LoadU16(&header[32]));
  sectorShift_ = sectorShift;
  sectorSize_ = 1u << sectorShift;
  const uint64_t fileSize = file_->Size();
  // Sector n starts at (n + 1) * sector size; the header fills sector "-1".
  sectorsInFile_ = fileSize > sectorSize_ ? (fileSize - 1) >> sectorShift : 0;
  firstMiniFatSector_ = LoadU32(&header[60]);
  miniFatSectorCount_ = LoadU32(&header[64]);
  const uint32_t fatSectorCount = LoadU32(&header[44]);
  const uint64_t maxFatSectors = kMaxFatMappedBytes / sectorSize_ / (sectorSize_ / 4);
  if (fatSectorCount > sectorsInFile_ || fatSectorCount > maxFatSectors)
    return Fail(failure, CompoundFileError::TooManyFatSectors, fatSectorCount);
  fatSectors_.reserve(fatSectorCount);
  return true;
}

// DIFAT (MS-CFB 2.5): the first 109 FAT sector numbers in the header, the rest in a chain.
bool CompoundFile::ReadFatSectorList(std::span<const unsigned char> header, CompoundFileFailure& failure) {
  failure.part = CompoundFilePart::Fat;
  const uint32_t fatSectorCount = LoadU32(&header[44]);
  for (size_t i = 0; i < kHeaderDifatEntries && fatSectors_.size() < fatSectorCount; ++i)
    fatSectors_.push_back(LoadU32(&header[76 + i * 4]));
  std::vector<unsigned char> sector(sectorSize_);
  const size_t numbersPerSector = sectorSize_ / 4;
  uint32_t difatSector = LoadU32(&header[68]);
  uint64_t difatSectorsRead = 0;
  while (fatSectors_.size() < fatSectorCount) {
    if (difatSector >= sectorsInFile_ || ++difatSectorsRead > sectorsInFile_ ||
        !file_->ReadAt((static_cast<uint64_t>(difatSector) + 1) << sectorShift_, sector))
      return Fail(failure, CompoundFileError::DifatChainBroken, difatSector);
    for (size_t i = 0; i + 1 < numbersPerSector && fatSectors_.size() < fatSectorCount; ++i)
      fatSectors_.push_back(LoadU32(sector.data() + i * 4));
    difatSector = LoadU32(sector.data() + (numbersPerSector - 1) * 4);
  }
  for (uint32_t fatSector : fatSectors_) {
    if (fatSector >= sectorsInFile_) return Fail(failure, CompoundFileError::FatSectorOutOfRange, fatSector);
  }
  fatSectorRead_.assign(fatSectors_.size(), false);
  return true;
}

// Compound File Directory Entry (MS-CFB 2.6)
bool CompoundFile::ReadDirectory(uint32_t firstSector, CompoundFileFailure& failure) {
  std::vector<unsigned char> directory;
  uint64_t inFile = 0;
  if (!ReadChain(false, firstSector, UINT64_MAX, 0, directory, inFile, failure)) return false;
  const size_t entryCount = directory.size() / kDirectoryEntrySize;
  if (entryCount == 0) return Fail(failure, CompoundFileError::NoDirectory);
  if (inFile < directory.size()) {
    // The file ends inside the directory's last sector: what is missing reads as unused entries,
    // but an entry the end cuts must have been unused already (its type, if there, says so).
    directoryCut_ = true;
    const size_t cutEntry = static_cast<size_t>(inFile / kDirectoryEntrySize);
    if (inFile % kDirectoryEntrySize > 66 && directory[cutEntry * kDirectoryEntrySize + 66] != 0)
      return Fail(failure, CompoundFileError::DirectoryEntryCut, cutEntry);
  }
  entries_.resize(entryCount);
  std::vector<uint32_t> left(entryCount), right(entryCount);
  const bool version3 = sectorShift_ == 9;
  for (size_t i = 0; i < entryCount; ++i) {
    const unsigned char* p = directory.data() + i * kDirectoryEntrySize;
    CompoundFileEntry& entry = entries_[i];
    const size_t nameBytes = std::min<size_t>(LoadU16(p + 64), 64);
    const size_t nameChars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
    for (size_t c = 0; c < nameChars; ++c) entry.name.push_back(static_cast<char16_t>(LoadU16(p + c * 2)));
    entry.type = p[66];
    left[i] = LoadU32(p + 68);
    right[i] = LoadU32(p + 72);
    entry.startSector = LoadU32(p + 116);
    // Version 3 writers may leave garbage in the size's high half.
    entry.size = version3 ? LoadU32(p + 120) : LoadU64(p + 120);
  }
  if (entries_[0].type != 5) return Fail(failure, CompoundFileError::NoRootEntry);
  FindRootChildren(left, right, LoadU32(directory.data() + 76));
  return true;
}

// The root's children form a red-black tree through the sibling links; walked without trusting
// it to be a tree.
void CompoundFile::FindRootChildren(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right,
                                    uint32_t firstChild) {
  std::vector<bool> visited(entries_.size(), false);
  std::vector<uint32_t> pending{firstChild};
  while (!pending.empty()) {
    const uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoStream || id >= entries_.size() || id == 0 || visited[id]) continue;
    visited[id] = true;
    rootChildren_.push_back(id);
    pending.push_back(left[id]);
    pending.push_back(right[id]);
  }
}

std::optional<size_t> CompoundFile::FindRootStream(std::u16string_view name) const {
  for (uint32_t id : rootChildren_) {
    if (entries_[id].type == 2 && SameNameIgnoringCase(entries_[id].name, name)) return id;
  }
  return std::nullopt;
}

// The sector after `sector` in its chain. FAT sectors (MS-CFB 2.3) are read when a chain first
// needs one; a FAT sector the end of the file cuts short has free entries past it.
bool CompoundFile::NextSector(bool mini, uint32_t sector, uint32_t& next,
                              CompoundFileFailure& failure) const {
  if (mini) {
    if (sector >= miniFat_.size()) return Fail(failure, CompoundFileError::SectorOutOfRange, sector);
    next = miniFat_[sector];
    return true;
  }
  const size_t perSector = sectorSize_ / 4;
  const size_t fatSector = sector / perSector;
  if (sector >= sectorsInFile_ || fatSector >= fatSectors_.size())
    return Fail(failure, CompoundFileError::SectorOutOfRange, sector);
  if (!fatSectorRead_[fatSector]) {
    const uint64_t offset = (static_cast<uint64_t>(fatSectors_[fatSector]) + 1) << sectorShift_;
    std::vector<unsigned char> bytes(sectorSize_, 0xFF);
    const size_t inFile = static_cast<size_t>(std::min<uint64_t>(sectorSize_, file_->Size() - offset));
    if (!file_->ReadAt(offset, std::span(bytes.data(), inFile))) {
      failure.part = CompoundFilePart::Fat;
      return Fail(failure, CompoundFileError::StreamCut, fatSectors_[fatSector]);
    }
    if (fat_.size() < (fatSector + 1) * perSector) fat_.resize((fatSector + 1) * perSector, kFreeSector);
    for (size_t i = 0; i < perSector; ++i) fat_[fatSector * perSector + i] = LoadU32(bytes.data() + i * 4);
    fatSectorRead_[fatSector] = true;
  }
  next = fat_[sector];
  return true;
}

// Follows a chain of sectors (or mini sectors): the sectors that hold `size` bytes, or the whole
// chain when size is UINT64_MAX. A chain may not revisit a sector nor leave the file, and a
// stream's bytes must all lie in the file.
bool CompoundFile::FollowChain(bool mini, uint32_t start, uint64_t size, std::vector<uint32_t>& sectors,
                               CompoundFileFailure& failure, bool lastMayBeCut) const {
  sectors.clear();
  const uint64_t unit = mini ? miniSectorSize_ : sectorSize_;
  const bool wholeChain = size == UINT64_MAX;
  const uint64_t available = mini ? miniStream_.size() : file_->Size();
  if (!wholeChain && size > available) return Fail(failure, CompoundFileError::StreamLargerThanFile, size);
  const uint64_t limit = mini ? miniFat_.size() : sectorsInFile_;
  const uint64_t needed = wholeChain ? limit : (size + unit - 1) / unit;
  std::vector<bool> visited(static_cast<size_t>(limit), false);
  uint32_t sector = start;
  while (sectors.size() < needed) {
    if (wholeChain && sector == kEndOfChain) break;
    if (sector == kEndOfChain && !sectors.empty())
      return Fail(failure, CompoundFileError::ChainEndsEarly, sectors.back());
    if (sector >= limit) return Fail(failure, CompoundFileError::SectorOutOfRange, sector);
    if (visited[sector]) return Fail(failure, CompoundFileError::ChainLoops, sector);
    visited[sector] = true;
    sectors.push_back(sector);
    if (wholeChain && sectors.size() * unit > kMaxTableBytes)
      return Fail(failure, CompoundFileError::TableTooLarge, sectors.size() * unit);
    // A stream's last sector needs no successor.
    if (sectors.size() == needed && !wholeChain) break;
    if (!NextSector(mini, sector, sector, failure)) return false;
  }
  if (wholeChain && sector != kEndOfChain && sector != kFreeSector)
    return Fail(failure, CompoundFileError::ChainWithoutEnd, sector);
  if (!mini && !wholeChain && !lastMayBeCut && !sectors.empty()) {
    const uint64_t lastEnd =
        (static_cast<uint64_t>(sectors.back()) + 1) * unit + size - (sectors.size() - 1) * unit;
    if (lastEnd > file_->Size()) return Fail(failure, CompoundFileError::StreamCut, sectors.back());
  }
  return true;
}

// Reads what FollowChain finds. A whole chain, or one whose last sector may be cut, may end in a
// sector the end of the file cuts short (writers need not pad the last one): the rest reads as
// `fill`, and `inFile` tells how much was there.
bool CompoundFile::ReadChain(bool mini, uint32_t start, uint64_t size, unsigned char fill,
                             std::vector<unsigned char>& out, uint64_t& inFile, CompoundFileFailure& failure,
                             bool lastMayBeCut) const {
  out.clear();
  std::vector<uint32_t> sectors;
  if (!FollowChain(mini, start, size, sectors, failure, lastMayBeCut)) return false;
  const uint64_t unit = mini ? miniSectorSize_ : sectorSize_;
  const bool wholeChain = size == UINT64_MAX;
  const uint64_t total = wholeChain ? sectors.size() * unit : size;
  out.resize(total);
  inFile = total;
  // Consecutive sectors are read in one call.
  uint64_t position = 0;
  for (size_t i = 0; i < sectors.size() && position < total;) {
    size_t runEnd = i + 1;
    while (runEnd < sectors.size() && sectors[runEnd] == sectors[runEnd - 1] + 1) ++runEnd;
    const uint64_t want = std::min<uint64_t>((runEnd - i) * unit, total - position);
    const uint64_t offset = mini ? sectors[i] * unit : (static_cast<uint64_t>(sectors[i]) + 1) * unit;
    if (mini) {
      if (offset > miniStream_.size() || want > miniStream_.size() - offset)
        return Fail(failure, CompoundFileError::SectorOutOfRange, sectors[i]);
      if (offset > miniStreamInFile_ || want > miniStreamInFile_ - offset)
        return Fail(failure, CompoundFileError::StreamCut, sectors[runEnd - 1]);
      std::memcpy(out.data() + position, miniStream_.data() + offset, want);
    } else {
      const uint64_t have = std::min<uint64_t>(want, file_->Size() - offset);
      if ((have < want && !((wholeChain || lastMayBeCut) && runEnd == sectors.size())) ||
          !file_->ReadAt(offset, std::span(out.data() + position, have)))
        return Fail(failure, CompoundFileError::StreamCut, sectors[runEnd - 1]);
      if (have < want) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(position + have), out.end(), fill);
        inFile = position + have;
      }
    }
    position += want;
    i = runEnd;
  }
  return true;
}

bool CompoundFile::LoadMiniStream(CompoundFileFailure& failure) const {
  if (miniStreamLoaded_) return true;
  // Mini FAT (MS-CFB 2.4), missing entries free, and the mini stream held by the root entry.
  std::vector<unsigned char> bytes;
  uint64_t inFile = 0;
  failure.part = CompoundFilePart::MiniFat;
  if ((miniFatSectorCount_ > 0 || firstMiniFatSector_ != kEndOfChain) &&
      !ReadChain(false, firstMiniFatSector_, UINT64_MAX, 0xFF, bytes, inFile, failure))
    return false;
  miniFat_ = ToSectorNumbers(bytes);
  const CompoundFileEntry& root = entries_[0];
  failure.part = CompoundFilePart::MiniStream;
  if (root.size > kMaxMiniStreamBytes) return Fail(failure, CompoundFileError::TableTooLarge, root.size);
  // The mini stream's container is padded to its last sector too, and a writer may leave that
  // padding out (a 5 KB .xls ending 11 bytes into it): only the bytes a small stream needs must
  // be in the file, which reading each one checks.
  if (root.size > 0 &&
      !ReadChain(false, root.startSector, root.size, 0, miniStream_, inFile, failure, /*lastMayBeCut=*/true))
    return false;
  miniStreamInFile_ = root.size > 0 ? inFile : 0;
  miniStreamLoaded_ = true;
  return true;
}

namespace {

// A stream in the file's sectors; consecutive sectors are read in one call.
class SectorStream : public ReadOnlyFile {
 public:
  SectorStream(const ReadOnlyFile& file, std::vector<uint32_t> sectors, uint32_t sectorShift, uint64_t size)
      : file_(file), sectors_(std::move(sectors)), shift_(sectorShift), size_(size) {}

  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t offset, std::span<unsigned char> out) const override {
    if (offset > size_ || out.size() > size_ - offset) return false;
    const uint64_t unit = uint64_t{1} << shift_;
    while (!out.empty()) {
      const size_t first = static_cast<size_t>(offset >> shift_);
      const uint64_t within = offset & (unit - 1);
      size_t end = first + 1;
      while (end < sectors_.size() && (end - first) * unit < within + out.size() &&
             sectors_[end] == sectors_[end - 1] + 1)
        ++end;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), (end - first) * unit - within));
      if (!file_.ReadAt(((static_cast<uint64_t>(sectors_[first]) + 1) << shift_) + within, out.first(want)))
        return false;
      offset += want;
      out = out.subspan(want);
    }
    return true;
  }

 private:
  const ReadOnlyFile& file_;
  std::vector<uint32_t> sectors_;
  uint32_t shift_;
  uint64_t size_;
};

// A small stream, read whole out of the mini stream.
class HeldStream : public ReadOnlyFile {
 public:
  explicit HeldStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)), file_(bytes_) {}
  uint64_t Size() const override { return file_.Size(); }
  bool ReadAt(uint64_t offset, std::span<unsigned char> out) const override {
    return file_.ReadAt(offset, out);
  }

 private:
  std::vector<unsigned char> bytes_;
  MemoryFile file_;
};

}  // namespace

std::unique_ptr<ReadOnlyFile> CompoundFile::OpenStream(size_t index, CompoundFileFailure& failure) const {
  const CompoundFileEntry& entry = entries_[index];
  if (entry.size < miniStreamCutoff_) {
    std::vector<unsigned char> bytes;
    if (!ReadStream(index, bytes, failure)) return nullptr;
    return std::make_unique<HeldStream>(std::move(bytes));
  }
  std::vector<uint32_t> sectors;
  failure.part = CompoundFilePart::Stream;
  if (!FollowChain(false, entry.startSector, entry.size, sectors, failure)) return nullptr;
  return std::make_unique<SectorStream>(*file_, std::move(sectors), sectorShift_, entry.size);
}

bool CompoundFile::ReadStream(size_t index, std::vector<unsigned char>& out,
                              CompoundFileFailure& failure) const {
  const CompoundFileEntry& entry = entries_[index];
  const bool mini = entry.size < miniStreamCutoff_;
  if (mini && entry.size == 0) {
    out.clear();
    return true;
  }
  if (mini && !LoadMiniStream(failure)) return false;
  uint64_t inFile = 0;
  failure.part = CompoundFilePart::Stream;
  return ReadChain(mini, entry.startSector, entry.size, 0, out, inFile, failure);
}

}  // namespace morvane
