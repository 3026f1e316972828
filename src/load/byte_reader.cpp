// Bounds-checked little-endian reading.
#include "load/byte_reader.h"

#include <cstring>

namespace morvane {

// Take only checks and never moves position_, so each caller advances it after reading. Comparing
// count with size minus position cannot overflow the way position plus count could: with 10 bytes
// at position 8, a count of 4 exceeds 2 and fails. Once failed_ is set, every later call fails
// too.
bool ByteReader::Take(std::size_t count) {
  if (failed_ || count > bytes_.size() - position_) {
    failed_ = true;
    return false;
  }
  return true;
}

uint8_t ByteReader::U8() {
  if (!Take(1)) return 0;
  return bytes_[position_++];
}

uint16_t ByteReader::U16() {
  if (!Take(2)) return 0;
  const uint16_t value = LoadU16(bytes_.data() + position_);
  position_ += 2;
  return value;
}

uint32_t ByteReader::U32() {
  if (!Take(4)) return 0;
  const uint32_t value = LoadU32(bytes_.data() + position_);
  position_ += 4;
  return value;
}

uint64_t ByteReader::U64() {
  if (!Take(8)) return 0;
  const uint64_t value = LoadU64(bytes_.data() + position_);
  position_ += 8;
  return value;
}

std::span<const unsigned char> ByteReader::Bytes(std::size_t count) {
  if (!Take(count)) return {};
  auto run = bytes_.subspan(position_, count);
  position_ += count;
  return run;
}

// When Bytes fails, the run is empty and the sub-reader takes on failed_, so reads through it fail
// as well.
ByteReader ByteReader::Sub(std::size_t count) {
  auto run = Bytes(count);
  ByteReader sub(run);
  sub.failed_ = failed_;
  return sub;
}

void ByteReader::Skip(std::size_t count) {
  if (Take(count)) position_ += count;
}

}  // namespace morvane

namespace morvane {

bool MemoryFile::ReadAt(uint64_t offset, std::span<unsigned char> out) const {
  // Testing offset first keeps the subtraction from wrapping. An empty read at exactly the end
  // succeeds.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  // An empty span's data() may be null, which memcpy must not receive even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

}  // namespace morvane
