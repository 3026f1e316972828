// ZIP archives: end of central directory, ZIP64, central directory, stored and deflated entries.
// A package is a ZIP archive as ECMA-376 Part 2, Annex C restricts it; the records are those of
// PKWARE's APPNOTE.TXT, whose sections are named below.
#include "load/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "load/byte_reader.h"
#include "services/texts.h"

namespace morvane {
namespace {

// Record signatures, compared with LoadU32 against the first four bytes of each record read;
// kInputChunk is the smallest read the directory reader makes and the largest piece of compressed
// input read at once.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr std::size_t kInputChunk = 64 * 1024;

// Fills failure and returns false, so callers can return it directly; OpenEntry pairs it with
// nullptr through the comma operator. The detail reads "entry: what at offset N", without the
// prefix when no entry is named.
bool Fail(ZipFailure& failure, ZipError error, uint64_t offset, std::string entry, std::string what) {
  failure.error = error;
  failure.offset = offset;
  failure.detail =
      (entry.empty() ? std::string() : entry + ": ") + what + " at offset " + std::to_string(offset);
  failure.entry = std::move(entry);
  return false;
}

// Names as the package reads them: ASCII case aside, "\\" as "/", a leading "/" ignored.
char FoldNameCharacter(char c) {
  c = AsciiLowerCase(c);
  return c == '\\' ? '/' : c;
}

// Only one leading separator is dropped, so "//a" still differs from "a".
std::string_view WithoutLeadingSlash(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  return name;
}

bool SameName(std::string_view a, std::string_view b) {
  a = WithoutLeadingSlash(a);
  b = WithoutLeadingSlash(b);
  // Sizes can be compared before folding because folding maps each character to exactly one
  // character.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldNameCharacter(a[i]) != FoldNameCharacter(b[i])) return false;
  return true;
}

// A region of the file read in order through a small buffer, so that a directory is never held
// whole, whatever size its record declares.
class SequentialReader {
 public:
  SequentialReader(const ReadOnlyFile& file, uint64_t begin, uint64_t end)
      : file_(file), next_(begin), end_(end) {}

  // The next count bytes, valid until the next call; empty when the region ends first or the
  // file cannot be read.
  std::span<const unsigned char> Take(std::size_t count) {
    // Not enough unconsumed bytes: consumed ones are discarded, then at least kInputChunk more is
    // read, capped at the region's end. For example, with 10 bytes left and a Take(46), missing is
    // 36 and the read is min(65536, bytes left in the region).
    if (count > buffered_.size() - at_) {
      buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(at_));
      at_ = 0;
      const std::size_t missing = count - buffered_.size();
      // A request running past the region's end returns empty without reading, so a header cut off
      // by the directory's declared size is reported as missing.
      if (missing > end_ - next_) return {};
      const std::size_t read =
          static_cast<std::size_t>(std::min<uint64_t>(std::max(missing, kInputChunk), end_ - next_));
      const std::size_t kept = buffered_.size();
      buffered_.resize(kept + read);
      if (!file_.ReadAt(next_, std::span<unsigned char>(buffered_.data() + kept, read))) {
        // On a failed read the buffer shrinks back, leaving the unconsumed bytes as they were.
        buffered_.resize(kept);
        return {};
      }
      next_ += read;
    }
    const std::span<const unsigned char> taken(buffered_.data() + at_, count);
    at_ += count;
    return taken;
  }
  // The file offset of the next byte Take would hand out: the read position minus the bytes
  // buffered but not yet taken.
  uint64_t Offset() const { return next_ - (buffered_.size() - at_); }

 private:
  const ReadOnlyFile& file_;
  uint64_t next_;
  uint64_t end_;
  std::vector<unsigned char> buffered_;
  std::size_t at_ = 0;
};

}  // namespace

struct ZipEntryReader::Inflater {
  z_stream stream{};
  bool ready = false;
  ~Inflater() {
    // Only a stream that inflateInit2 accepted is ended, so a reader whose initialisation failed
    // is destroyed without touching zlib.
    if (ready) inflateEnd(&stream);
  }
};

std::unique_ptr<ZipArchive> ZipArchive::Open(const ReadOnlyFile& file, ZipFailure& failure,
                                             ZipLimits limits) {
  // Cleared first, so a stale error from an earlier call is never reported with a returned
  // archive.
  failure = {};
  std::unique_ptr<ZipArchive> archive(new ZipArchive(file, limits));
  if (!archive->ReadCentralDirectory(failure)) return nullptr;
  return archive;
}

bool ZipArchive::ReadCentralDirectory(ZipFailure& failure) {
  const uint64_t fileSize = file_.Size();
  // 22 bytes is the end record without a comment, the least any archive holds.
  if (fileSize < 22)
    return Fail(failure, ZipError::NotZip, 0, {}, "shorter than an end of central directory");
  // End of central directory record (APPNOTE 4.3.16): in the last 22 bytes plus a comment of up
  // to 65535 bytes.
  const uint64_t tailSize = std::min<uint64_t>(fileSize, 22 + 65535 + 20);
  // The 20 extra bytes leave room for a ZIP64 locator in front of an end record whose comment has
  // the full 65535 bytes.
  std::vector<unsigned char> tail(tailSize);
  if (!file_.ReadAt(fileSize - tailSize, tail))
    return Fail(failure, ZipError::Unreadable, fileSize - tailSize, {}, "tail unreadable");
  std::size_t endAt = std::string::npos;
  // Scans backward from the last offset where 22 bytes still fit (tailSize - 22) down to 0, so the
  // match nearest the file's end is taken; with a 22-byte tail only offset 0 is tried.
  for (std::size_t i = tailSize - 22 + 1; i-- > 0;) {
    if (LoadU32(&tail[i]) == kEndOfCentralDirectory) {
      endAt = i;
      break;
    }
  }
  if (endAt == std::string::npos)
    return Fail(failure, ZipError::NotZip, fileSize - tailSize, {}, "no end of central directory");

  ByteReader end(std::span<const unsigned char>(tail).subspan(endAt, 22));
  end.Skip(4);
  const uint16_t disk = end.U16();
  const uint16_t directoryDisk = end.U16();
  // The entries on this disk are skipped; the total count that follows is used.
  end.Skip(2);
  uint64_t entryCount = end.U16();
  uint64_t directorySize = end.U32();
  uint64_t directoryOffset = end.U32();
  // 0xFFFF is the saturated value a ZIP64 archive may write here, so it is not taken as a spanned
  // archive.
  if (disk != directoryDisk && disk != 0xFFFF)
    return Fail(failure, ZipError::Spanned, fileSize - tailSize + endAt, {}, "spanned archive");

  // ZIP64 end of central directory locator (APPNOTE 4.3.15), right before the end record, points
  // at the ZIP64 end record (4.3.14).
  const uint64_t endOffset = fileSize - tailSize + endAt;
  // The locator is 20 bytes, immediately before the end record; its bytes 8 to 15 hold the ZIP64
  // end record's offset.
  if (endAt >= 20 && LoadU32(&tail[endAt - 20]) == kZip64Locator) {
    const uint64_t recordOffset = LoadU64(&tail[endAt - 20 + 8]);
    unsigned char record[56];
    // The 56-byte record must lie wholly before the end record; its count, size and directory
    // offset at bytes 32, 40 and 48 then replace the saturated 16- and 32-bit values.
    if (recordOffset > endOffset || endOffset - recordOffset < sizeof record ||
        !file_.ReadAt(recordOffset, record) || LoadU32(record) != kZip64End)
      return Fail(failure, ZipError::DirectoryOutOfPlace, recordOffset, {}, "ZIP64 end record out of place");
    entryCount = LoadU64(record + 32);
    directorySize = LoadU64(record + 40);
    directoryOffset = LoadU64(record + 48);
  }
  // The directory must end at or before the end record; the subtraction form keeps offset plus
  // size from overflowing.
  if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset)
    return Fail(failure, ZipError::DirectoryOutOfPlace, directoryOffset, {},
                "central directory outside the file");
  // Each central header takes at least 46 bytes, which bounds a forged count.
  if (entryCount > directorySize / 46 || entryCount > limits_.maximumEntries)
    return Fail(failure, ZipError::DirectoryOutOfPlace, directoryOffset, {},
                "entry count does not fit the central directory");

  // Central directory file headers (APPNOTE 4.3.12), read one by one.
  SequentialReader directory(file_, directoryOffset, directoryOffset + directorySize);
  uint64_t nameBytes = 0;
  for (uint64_t index = 0; index < entryCount; ++index) {
    const uint64_t at = directory.Offset();
    const auto fixed = directory.Take(46);
    if (fixed.empty() || LoadU32(fixed.data()) != kCentralHeader)
      return Fail(failure, ZipError::HeaderMissing, at, {},
                  "central header " + std::to_string(index) + " missing");
    ByteReader reader(fixed);
    ZipEntry entry;
    // Skips the signature and the two version fields.
    reader.Skip(8);
    entry.flags = reader.U16();
    entry.method = reader.U16();
    // Skips the modification time and date.
    reader.Skip(4);
    entry.crc = reader.U32();
    entry.compressedSize = reader.U32();
    entry.uncompressedSize = reader.U32();
    const uint16_t nameLength = reader.U16();
    const uint16_t extraLength = reader.U16();
    const uint16_t commentLength = reader.U16();
    // Skips the disk number and the internal and external attributes.
    reader.Skip(8);
    entry.localHeaderOffset = reader.U32();
    // The total over all entries is bounded, not each name on its own.
    nameBytes += nameLength;
    if (nameBytes > limits_.maximumNameBytes)
      return Fail(failure, ZipError::TooLarge, at, {}, "entry names past the bound");
    const auto variable = directory.Take(std::size_t{nameLength} + extraLength + commentLength);
    // Take(0) rightly returns empty, so an empty span is a failure only when some bytes were due.
    if (variable.empty() && nameLength + extraLength + commentLength > 0)
      return Fail(failure, ZipError::HeaderCutShort, at, {}, "central header cut short");
    entry.name.assign(variable.begin(), variable.begin() + nameLength);
    ByteReader extra(variable.subspan(nameLength, extraLength));
    // ZIP64 extended information (APPNOTE 4.5.3): only the fields saturated in the header follow,
    // in this order.
    while (extra.Remaining() >= 4 && extra.Ok()) {
      const uint16_t id = extra.U16();
      ByteReader field = extra.Sub(extra.U16());
      // Extra fields other than ZIP64 information are passed over.
      if (id != 0x0001) continue;
      if (entry.uncompressedSize == 0xFFFFFFFF) entry.uncompressedSize = field.U64();
      if (entry.compressedSize == 0xFFFFFFFF) entry.compressedSize = field.U64();
      if (entry.localHeaderOffset == 0xFFFFFFFF) entry.localHeaderOffset = field.U64();
      if (field.Failed())
        return Fail(failure, ZipError::HeaderCutShort, at, entry.name, "ZIP64 field cut short");
    }
    // Entries keep the directory's order.
    entries_.push_back(std::move(entry));
  }
  return true;
}

const ZipEntry* ZipArchive::Find(std::string_view name, bool& duplicate) const {
  const ZipEntry* found = nullptr;
  duplicate = false;
  for (const auto& entry : entries_) {
    // Names are compared after folding, so "/Word/Document.xml" and "word\document.xml" are the
    // same part.
    if (!SameName(entry.name, name)) continue;
    if (found) {
      // A second match makes the lookup fail with duplicate set, rather than pick one of the two.
      duplicate = true;
      return nullptr;
    }
    found = &entry;
  }
  return found;
}

std::unique_ptr<ZipEntryReader> ZipArchive::OpenEntry(const ZipEntry& entry, ZipFailure& failure) const {
  failure = {};
  // General purpose bit 0 marks an encrypted entry.
  if (entry.flags & 0x0001)
    return Fail(failure, ZipError::Encrypted, entry.localHeaderOffset, entry.name, "encrypted"), nullptr;
  // Only stored (0) and deflated (8) data are read.
  if (entry.method != 0 && entry.method != 8)
    return Fail(failure, ZipError::UnsupportedMethod, entry.localHeaderOffset, entry.name,
                "method " + std::to_string(entry.method)),
           nullptr;
  if (entry.uncompressedSize > limits_.maximumEntrySize)
    return Fail(failure, ZipError::TooLarge, entry.localHeaderOffset, entry.name, "declares too many bytes"),
           nullptr;
  if (entry.method == 0 && entry.compressedSize != entry.uncompressedSize)
    return Fail(failure, ZipError::SizeMismatch, entry.localHeaderOffset, entry.name, "stored sizes differ"),
           nullptr;
  // Bounds the expansion. For example, with maximumRatio 100 an entry of 1000 compressed bytes
  // declaring 200000 gives 2000 > 1001 and is refused.
  if (entry.method == 8 && entry.uncompressedSize / limits_.maximumRatio > entry.compressedSize + 1)
    return Fail(failure, ZipError::TooLarge, entry.localHeaderOffset, entry.name,
                "inflate ratio out of bounds"),
           nullptr;

  // Local file header (APPNOTE 4.3.7).
  unsigned char header[30];
  const uint64_t fileSize = file_.Size();
  if (entry.localHeaderOffset > fileSize || fileSize - entry.localHeaderOffset < sizeof header ||
      !file_.ReadAt(entry.localHeaderOffset, header) || LoadU32(header) != kLocalHeader)
    return Fail(failure, ZipError::HeaderMissing, entry.localHeaderOffset, entry.name,
                "local header missing"),
           nullptr;
  // Sizes come from the central directory: with a data descriptor (APPNOTE 4.3.9) the local ones
  // are zero.
  const uint64_t dataOffset = entry.localHeaderOffset + 30 + LoadU16(header + 26) + LoadU16(header + 28);
  if (dataOffset > fileSize || entry.compressedSize > fileSize - dataOffset)
    return Fail(failure, ZipError::DataOutsideFile, entry.localHeaderOffset, entry.name,
                "data past the end of the file"),
           nullptr;

  std::unique_ptr<ZipEntryReader> reader(new ZipEntryReader(file_, entry, dataOffset));
  if (entry.method == 8) {
    reader->inflater_ = std::make_unique<ZipEntryReader::Inflater>();
    // A window of -15 selects raw deflate data, with no zlib header or trailer, as ZIP entries
    // hold.
    if (inflateInit2(&reader->inflater_->stream, -15) != Z_OK)
      return Fail(failure, ZipError::InflateFailed, dataOffset, entry.name, "inflate cannot start"), nullptr;
    reader->inflater_->ready = true;
    // The +1 keeps the buffer at least one byte long, even for an entry of zero compressed bytes.
    reader->input_.resize(
        static_cast<std::size_t>(std::min<uint64_t>(kInputChunk, entry.compressedSize + 1)));
  }
  return reader;
}

ZipEntryReader::ZipEntryReader(const ReadOnlyFile& file, const ZipEntry& entry, uint64_t dataOffset)
    : file_(file), entry_(entry), dataOffset_(dataOffset) {}

ZipEntryReader::~ZipEntryReader() = default;

bool ZipEntryReader::Fail(ZipError error, uint64_t offset, std::string what) {
  return morvane::Fail(failure_, error, offset, entry_.name, std::move(what));
}

bool ZipEntryReader::Refill() {
  // Never reads past the entry's compressed bytes, so the last chunk may be shorter than the
  // buffer.
  const std::size_t count =
      static_cast<std::size_t>(std::min<uint64_t>(input_.size(), entry_.compressedSize - compressedRead_));
  if (!file_.ReadAt(dataOffset_ + compressedRead_, std::span<unsigned char>(input_.data(), count)))
    return Fail(ZipError::Unreadable, dataOffset_ + compressedRead_, "compressed bytes unreadable");
  compressedRead_ += count;
  inflater_->stream.next_in = input_.data();
  inflater_->stream.avail_in = static_cast<uInt>(count);
  return true;
}

int64_t ZipEntryReader::Read(unsigned char* out, std::size_t capacity) {
  // A failure is kept: every later call returns -1 as well.
  if (failure_.error != ZipError::None) return -1;
  if (finished_ || capacity == 0) return 0;
  // Capped so that the count fits zlib's avail_out.
  capacity = std::min<std::size_t>(capacity, 1u << 30);
  std::size_t got = 0;
  if (!inflater_) {
    // Stored data is copied straight from the file, limited to the bytes still declared.
    got = static_cast<std::size_t>(std::min<uint64_t>(capacity, entry_.uncompressedSize - produced_));
    if (!file_.ReadAt(dataOffset_ + produced_, std::span<unsigned char>(out, got)))
      return Fail(ZipError::Unreadable, dataOffset_ + produced_, "stored bytes unreadable"), -1;
  } else {
    z_stream& stream = inflater_->stream;
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(capacity);
    // Inflates until at least one byte comes out or the stream ends, feeding input as it runs out;
    // a call that returns 0 before the end is thus never mistaken for the end.
    while (stream.avail_out == capacity) {
      if (stream.avail_in == 0 && compressedRead_ < entry_.compressedSize && !Refill()) return -1;
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        finished_ = true;
        break;
      }
      // Inflate asks for more input after every compressed byte has been given to it, so the
      // deflate data ended early.
      if (status == Z_BUF_ERROR && stream.avail_in == 0 && compressedRead_ == entry_.compressedSize)
        return Fail(ZipError::InflateFailed, dataOffset_ + compressedRead_, "deflate stream cut short"), -1;
      if (status != Z_OK && status != Z_BUF_ERROR)
        return Fail(ZipError::InflateFailed, dataOffset_ + compressedRead_,
                    std::string("inflate: ") + (stream.msg ? stream.msg : "error")),
               -1;
    }
    got = capacity - stream.avail_out;
  }
  // Checked before the CRC and count are updated, so surplus output is refused at once.
  if (got > entry_.uncompressedSize - produced_)
    return Fail(ZipError::SizeMismatch, dataOffset_, "more bytes than declared"), -1;
  crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(got)));
  produced_ += got;
  // A stored entry ends when its declared size has been copied; a deflated one ends only at
  // Z_STREAM_END.
  if (!inflater_ && produced_ == entry_.uncompressedSize) finished_ = true;
  // Size and CRC are checked once, at the end; a failure then returns -1 even though out already
  // holds that call's bytes.
  if (finished_) {
    if (produced_ != entry_.uncompressedSize)
      return Fail(ZipError::SizeMismatch, dataOffset_, "fewer bytes than declared"), -1;
    if (crc_ != entry_.crc) return Fail(ZipError::ChecksumMismatch, dataOffset_, "CRC mismatch"), -1;
  }
  return static_cast<int64_t>(got);
}

namespace {
constexpr std::size_t kReadAheadBlock = 1024 * 1024;
constexpr int kReadAheadBlocks = 3;
}  // namespace

// Three 1 MiB blocks start on the free list before the worker runs, so the worker never waits for
// its first block.
ReadAheadStream::ReadAheadStream(ByteStream& source) : source_(source) {
  for (int i = 0; i < kReadAheadBlocks; ++i)
    free_.push_back({std::make_unique<unsigned char[]>(kReadAheadBlock), 0});
  worker_ = std::thread([this] { Work(); });
}

ReadAheadStream::~ReadAheadStream() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the worker's wait sees it; the join then waits for any read the worker
    // has under way.
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void ReadAheadStream::Work() {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
      // stop_ is checked only here, before taking a block, never during a read.
      if (stop_) return;
      block = std::move(free_.back());
      free_.pop_back();
    }
    // An exception leaving this thread would end the process: it fails the stream instead, and
    // the reader's thread throws it again, so that memory running out is reported as such
    // rather than as an unreadable part.
    int64_t got = -1;
    std::exception_ptr exception;
    try {
      // The source is read without the lock held, so the reader can copy out of another block
      // meanwhile.
      got = source_.Read(block.bytes.get(), kReadAheadBlock);
    } catch (...) {
      exception = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      if (exception) {
        failed_ = true;
        exception_ = exception;
      } else if (got < 0) {
        failed_ = true;
      } else if (got == 0) {
        ended_ = true;
      } else {
        block.size = static_cast<std::size_t>(got);
        filled_.push_back(std::move(block));
      }
    }
    changed_.notify_all();
    // The worker ends after the source's end or a failure; the state it set lets Read report it
    // once the filled blocks are used up.
    if (got <= 0) return;
  }
}

int64_t ReadAheadStream::Read(unsigned char* out, std::size_t capacity) {
  // A finished block goes back to the free list and wakes the worker before the reader waits for
  // the next filled one. The first call starts here too, since current_ is still empty.
  if (currentAt_ == current_.size) {
    std::unique_lock lock(mutex_);
    if (current_.bytes) {
      current_.size = 0;
      currentAt_ = 0;  // a read after the end finds nothing left in current_
      free_.push_back(std::move(current_));
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !filled_.empty() || ended_ || failed_; });
    // Filled blocks are delivered before end, failure or exception is reported, so no bytes read
    // before either are lost.
    if (filled_.empty()) {
      // The worker's exception is thrown again on the reader's thread.
      if (exception_) std::rethrow_exception(exception_);
      return failed_ ? -1 : 0;
    }
    current_ = std::move(filled_.front());
    filled_.pop_front();
    currentAt_ = 0;
  }
  // Each call returns at most what is left in the current block, so a short read does not mean the
  // end.
  const std::size_t count = std::min(capacity, current_.size - currentAt_);
  std::memcpy(out, current_.bytes.get() + currentAt_, count);
  currentAt_ += count;
  return static_cast<int64_t>(count);
}

}  // namespace morvane
