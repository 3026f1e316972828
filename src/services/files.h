// File services on code-page-936 path texts; "\" separates path components on every platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "services/texts.h"

namespace morvane {

class FolderListings;  // services/name_lookup.h

// Names are found as Windows finds them: a path component missing as written is the one entry of
// its folder that matches it ignoring letter case; one matching several entries, none exactly, is
// missing. A file written under another case than an existing one replaces it and keeps its name.

// Why a row was not copied: what the list shows beside it. The file services give the first ten
// from the system's error code; the job gives the last three, for rows it never tries.
enum class FailureReason : unsigned char {
  none,            // copied, or never tried
  missing,         // no such file or folder
  severalMatches,  // no entry as written, several ignoring letter case
  folder,          // a folder, not a file
  denied,          // access denied
  badName,         // a name or path the system refuses (bad characters, too long)
  full,            // the target's disk or quota is full
  readOnly,        // the target is on a read-only disk or is write-protected
  shareAway,       // the share or network did not answer
  inUse,           // another program holds the file
  other,           // any other failure
  outsideFolder,   // the name reaches outside its folder
  theLog,          // the name is the failure log itself
  noFolder,        // a folder field was emptied during the job
};

// How a copy went. A transient failure (a share that dropped a request or is away, a file another
// program holds for a moment) may pass when the copy is tried again; any other failure would not.
// The platform's file services sort the system's error codes into the two, and give the reason,
// in one table each.
struct CopyResult {
  enum Outcome { copied, failed, failedTransiently };
  Outcome outcome = failed;
  FailureReason reason = FailureReason::other;  // none once copied
  // For callers that only ask whether the file was copied.
  operator bool() const { return outcome == copied; }  // NOLINT(google-explicit-constructor)
};

// Temporary files of failed copies that could not be removed when the copy failed (their share
// away): kept to be removed again once the share answers. Threads of one job may share it.
class Leftovers {
 public:
  Leftovers();
  ~Leftovers();
  Leftovers(const Leftovers&) = delete;
  Leftovers& operator=(const Leftovers&) = delete;

  bool Empty() const;
  // Removes every one it can; keeps those whose removal still fails as calls to an absent share do.
  void RemoveAgain();

  struct Paths;  // the platform's part
  Paths& paths() const { return *paths_; }

 private:
  std::unique_ptr<Paths> paths_;
};

// What failed tries of one copy wrote, kept so that the next try goes on from there: the
// temporary file, still open, while the source keeps its identity, size and modification time;
// otherwise the next try starts afresh. The file goes when this does. On Windows the first try
// keeps nothing (CopyFileExW removes what it wrote); the row's later tries copy by reading and
// writing, and those keep what they wrote.
class PartialCopy {
 public:
  PartialCopy();
  ~PartialCopy();
  PartialCopy(const PartialCopy&) = delete;
  PartialCopy& operator=(const PartialCopy&) = delete;

  // How many bytes of the file are kept: a try that failed having added some made progress.
  uint64_t BytesKept() const;

  struct Kept;  // the platform's part
  Kept& kept() const { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

// Copies source over target. The copy goes to a temporary file beside the target that replaces
// it only when complete, so a failed or stopped copy leaves the old target as it was and no
// temporary file; one that cannot be removed then goes to leftovers, if given. With partial, a
// failure that may pass keeps what the try wrote there for the next try. A set stop flag
// abandons a copy in flight (a failure). A job passes its listings so that each folder is read at
// most once for all its rows.
CopyResult CopyFileReplacing(const Text& source, const Text& target, const std::atomic<bool>* stop = nullptr,
                             FolderListings* listings = nullptr, Leftovers* leftovers = nullptr,
                             PartialCopy* partial = nullptr);

// Whether the file system holding the folder answers a look at it now (a stat; on Windows its
// attributes), whether the folder is there or not: false only when the look fails as calls to a
// share that is away fail (a transient failure, as CopyResult sorts them).
bool FolderAnswers(const Text& folder);

// True when the folder is on a network or FUSE file system (a share), where every call waits a
// round trip; false for local disks and for a folder that cannot be looked at.
bool OnNetworkFileSystem(const Text& folder);

// True if an entry matches; a folder counts, "*" and "?" in the last component match any entry.
bool FileExists(const Text& path);

// The whole file, or the empty run on any failure.
ByteRun ReadWholeFile(const Text& path);

// Writes the runs to a temporary file beside the target and renames it over the target only when
// every byte is written and flushed.
bool WriteWholeFile(const Text& path, std::initializer_list<const ByteRun*> runs);

// Adds the bytes at the end of the file, creating it if missing; earlier content is never rewritten.
// Only a regular file is written, never one reached through a link or reparse point of that name.
// A failure is sorted as a copy's is, so that a caller may try again what may pass.
CopyResult AppendToFile(const Text& path, std::span<const unsigned char> bytes);

// True when both paths name one existing file or folder, however each is spelt or reached.
bool SameFile(const Text& a, const Text& b);

// A file open for reading at any offset, closed when destroyed.
class ReadOnlyFile {
 public:
  virtual ~ReadOnlyFile() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly out.size() bytes at offset; false on a short read or an error.
  virtual bool ReadAt(uint64_t offset, std::span<unsigned char> out) const = 0;
};

// Null when the path cannot be opened as a file.
std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const Text& path);

}  // namespace morvane
