// The compound file container (MS-CFB) that holds an .xls workbook's streams.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/files.h"

namespace morvane {

struct CompoundFileEntry {
  std::u16string name;
  uint8_t type = 0;  // 1 storage, 2 stream, 5 root
  uint32_t startSector = 0;
  uint64_t size = 0;
};

// What broke, and the number that locates it (`at`).
enum class CompoundFileError {
  None,
  ShorterThanHeader,
  NoSignature,
  SectorShift,           // at: the shift
  MiniSectorShift,       // at: the shift
  TooManyFatSectors,     // at: the count declared
  DifatChainBroken,      // at: the DIFAT sector
  FatSectorOutOfRange,   // at: the FAT sector
  SectorOutOfRange,      // at: the sector a chain reached
  ChainLoops,            // at: the sector met twice
  ChainWithoutEnd,       // at: the sector after the last one read
  ChainEndsEarly,        // at: the chain's last sector, before the stream's end
  StreamLargerThanFile,  // at: the size declared
  StreamCut,             // at: the sector the end of the file cuts short
  TableTooLarge,         // at: the bytes a directory, mini FAT or mini stream reached
  NoDirectory,
  NoRootEntry,
  DirectoryEntryCut,  // at: the entry
};

// The structure a failure was met in.
enum class CompoundFilePart { Header, Fat, Directory, MiniFat, MiniStream, Stream };

struct CompoundFileFailure {
  CompoundFileError error = CompoundFileError::None;
  CompoundFilePart part = CompoundFilePart::Header;
  uint64_t at = 0;
  // For developers, as load_bench prints it.
  std::string Detail() const;
};

// The header, FAT and directory of a compound file; streams are read on demand through the file.
// The FAT is read a sector at a time as chains reach it, so memory follows what is read, not what
// the header declares.
class CompoundFile {
 public:
  // Nothing, with the reason, when the header, the FAT or the directory is broken.
  static std::optional<CompoundFile> Open(const ReadOnlyFile& file, CompoundFileFailure& failure);

  // Index of a stream directly under the root storage, names compared case-insensitively
  // (ASCII letters); nothing if absent. Streams of embedded objects live in sub-storages and
  // are never found.
  std::optional<size_t> FindRootStream(std::u16string_view name) const;

  const CompoundFileEntry& Entry(size_t index) const { return entries_[index]; }

  // True when the file ends inside the directory's last sector: entries past the end are unused
  // ones, but a stream looked for in vain may have been among them.
  bool DirectoryCut() const { return directoryCut_; }

  // The whole stream; false with the reason when its chain is broken.
  bool ReadStream(size_t index, std::vector<unsigned char>& out, CompoundFileFailure& failure) const;

  // The stream as a file of its own, for a reader that walks it once and need not hold it whole:
  // its sectors are read when asked for. Null, with the reason, when its chain is broken. Valid
  // as long as this object and its file.
  std::unique_ptr<ReadOnlyFile> OpenStream(size_t index, CompoundFileFailure& failure) const;

 private:
  explicit CompoundFile(const ReadOnlyFile& file) : file_(&file) {}

  bool ReadHeader(std::span<const unsigned char> header, CompoundFileFailure& failure);
  bool ReadFatSectorList(std::span<const unsigned char> header, CompoundFileFailure& failure);
  bool ReadDirectory(uint32_t firstSector, CompoundFileFailure& failure);
  void FindRootChildren(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right,
                        uint32_t firstChild);

  bool NextSector(bool mini, uint32_t sector, uint32_t& next, CompoundFileFailure& failure) const;
  bool FollowChain(bool mini, uint32_t start, uint64_t size, std::vector<uint32_t>& sectors,
                   CompoundFileFailure& failure, bool lastMayBeCut = false) const;
  bool ReadChain(bool mini, uint32_t start, uint64_t size, unsigned char fill,
                 std::vector<unsigned char>& out, uint64_t& inFile, CompoundFileFailure& failure,
                 bool lastMayBeCut = false) const;
  bool LoadMiniStream(CompoundFileFailure& failure) const;

  const ReadOnlyFile* file_;
  uint32_t sectorShift_ = 9;
  uint32_t sectorSize_ = 512;
  uint32_t miniSectorSize_ = 64;
  uint32_t miniStreamCutoff_ = 4096;
  uint32_t firstMiniFatSector_ = 0;
  uint32_t miniFatSectorCount_ = 0;
  uint64_t sectorsInFile_ = 0;         // sectors that start inside the file
  std::vector<uint32_t> fatSectors_;   // where each FAT sector lies
  mutable std::vector<uint32_t> fat_;  // the FAT sectors read so far; the others' entries unset
  mutable std::vector<bool> fatSectorRead_;
  std::vector<CompoundFileEntry> entries_;
  std::vector<uint32_t> rootChildren_;  // entries directly under the root storage
  bool directoryCut_ = false;
  mutable bool miniStreamLoaded_ = false;
  mutable std::vector<uint32_t> miniFat_;
  mutable std::vector<unsigned char> miniStream_;
  mutable uint64_t miniStreamInFile_ = 0;  // its bytes that were in the file; the rest reads as 0
};

}  // namespace morvane
