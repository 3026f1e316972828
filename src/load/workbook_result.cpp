// Each reader layer's failure as the load reports it.
#include "load/workbook_result.h"

#include "load/biff.h"
#include "load/cfb.h"
#include "load/xml_scanner.h"
#include "load/zip.h"

namespace morvane {

// Starts as Damaged, the outcome for any ZIP code the switch does not name; the detail is kept as
// the ZIP layer wrote it, and a cause is set only when that layer reports an error.
WorkbookFailure ToWorkbookFailure(const ZipFailure& failure) {
  WorkbookFailure result{WorkbookError::Damaged, failure.detail};
  if (failure.error != ZipError::None) result.cause = Cause(failure.error);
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

// The part's name leads the detail even when nothing failed: part "xl/workbook.xml" with detail
// "bad tag" gives "xl/workbook.xml: bad tag".
WorkbookFailure ToWorkbookFailure(const XmlFailure& failure, std::string_view part) {
  // A part in UTF-16 or in a declared encoding other than UTF-8 is well-formed, only in an
  // encoding this reader leaves to the application.
  const bool otherEncoding = failure.error == XmlError::Utf16 || failure.error == XmlError::DeclaredEncoding;
  const WorkbookError error = failure.error == XmlError::None ? WorkbookError::None
                              : otherEncoding                 ? WorkbookError::Unsupported
                                                              : WorkbookError::Damaged;
  WorkbookFailure result{error, std::string(part) + ": " + failure.detail};
  if (failure.error != XmlError::None) result.cause = Cause(failure.error);
  return result;
}

// No compound file error gives an empty failure; every other code is Damaged, since this layer
// reports no encryption or version.
WorkbookFailure ToWorkbookFailure(const CompoundFileFailure& failure) {
  if (failure.error == CompoundFileError::None) return {};
  return {WorkbookError::Damaged, failure.Detail(), Cause(failure.error)};
}

// Encrypted means FILEPASS protection; both version codes are Unsupported, and every other code is
// Damaged.
WorkbookFailure ToWorkbookFailure(const BiffFailure& failure) {
  switch (failure.error) {
    case BiffError::None:
      return {};
    case BiffError::Encrypted:
      return {WorkbookError::Encrypted, failure.Detail(), Cause(failure.error)};
    case BiffError::OldVersion:
    case BiffError::UnknownVersion:
      return {WorkbookError::Unsupported, failure.Detail(), Cause(failure.error)};
    default:
      return {WorkbookError::Damaged, failure.Detail(), Cause(failure.error)};
  }
}

}  // namespace morvane
