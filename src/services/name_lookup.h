// Finding names as Windows finds them where the file system tells letter cases apart.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace morvane {

// Unicode simple case folding of UTF-8 text: "Ä" and "ä" fold alike, Chinese stays as it is.
// Bytes that are not UTF-8 stay as they are.
std::string FoldCase(std::string_view utf8);

// What one copy job has learnt about its folders: each folder's entries are read at most once,
// and only when a name in it is not found exactly. Threads of the same job may share it.
// Windows finds such names itself and keeps nothing here.
class FolderListings {
 public:
  FolderListings();
  ~FolderListings();
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;

  struct Folders;  // the platform's part
  Folders& folders() const { return *folders_; }

 private:
  std::unique_ptr<Folders> folders_;
};

}  // namespace morvane
