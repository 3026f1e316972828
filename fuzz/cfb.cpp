// Fuzz target for the compound file layer: open, find the workbook stream, read it whole and in pieces.
#include "load/cfb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "load/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvane::MemoryFile file(std::span<const unsigned char>(data, size));
  morvane::CompoundFileFailure detail;
  auto compound = morvane::CompoundFile::Open(file, detail);
  if (!compound) return 0;
  std::vector<unsigned char> bytes;
  for (const char16_t* name : {u"Workbook", u"Book", u"EncryptedPackage"}) {
    auto index = compound->FindRootStream(name);
    if (!index) continue;
    compound->ReadStream(*index, bytes, detail);
    // The same stream as the BIFF reader walks it: in pieces, sectors read when asked for.
    if (auto stream = compound->OpenStream(*index, detail)) {
      unsigned char piece[1000];
      for (uint64_t at = 0; at < stream->Size(); at += sizeof piece) {
        const uint64_t count = std::min<uint64_t>(sizeof piece, stream->Size() - at);
        stream->ReadAt(at, std::span(piece, static_cast<size_t>(count)));
      }
    }
  }
  return 0;
}
