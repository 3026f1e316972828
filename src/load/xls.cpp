// The .xls reader: the workbook stream out of its compound file, then its BIFF records.
#include "load/biff.h"
#include "load/cfb.h"
#include "load/workbook.h"

namespace morvane {

WorkbookReadResult ReadXlsFirstSheetColumn(const ReadOnlyFile& file) {
  CompoundFileFailure failure;
  auto compound = CompoundFile::Open(file, failure);
  if (!compound) return {false, {}, ToWorkbookFailure(failure)};
  // A password-protected .xlsx travels in a compound file as "EncryptedPackage".
  if (compound->FindRootStream(u"EncryptedPackage")) {
    return {false, {}, {WorkbookError::Encrypted, "encrypted OOXML package"}};
  }
  auto stream = compound->FindRootStream(u"Workbook");
  if (!stream) stream = compound->FindRootStream(u"Book");  // BIFF5
  if (!stream && compound->DirectoryCut())
    return {
        false, {}, {WorkbookError::Damaged, "compound file cut inside its directory, no workbook stream"}};
  if (!stream) return {false, {}, {WorkbookError::Unsupported, "compound file without a workbook stream"}};
  const auto bytes = compound->OpenStream(*stream, failure);
  if (!bytes) return {false, {}, ToWorkbookFailure(failure)};
  return ReadBiffFirstSheetColumn(*bytes);
}

}  // namespace morvane
