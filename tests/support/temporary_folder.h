// The tests' one temporary folder: made fresh under the system's temporary folder for each use,
// removed with everything in it, also after a test took its owner's permissions away.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace morvane::testing_support {

class TemporaryFolder {
 public:
  TemporaryFolder() {
    // A random name, taken only if nobody has it: test programs run side by side.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path() / ("morvane-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("no temporary folder");
  }
  ~TemporaryFolder() { Remove(); }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Empties the folder, as fresh as when made.
  void Clear() const {
    Remove();
    std::filesystem::create_directory(path_);
  }

  // The path of a UTF-8 name under the folder.
  std::filesystem::path DiskPath(const std::string& utf8Name) const {
    return path_ / std::filesystem::u8path(utf8Name);
  }
  // A folder under it, its parents made too.
  std::filesystem::path MakeFolder(const std::string& utf8Name) const {
    const std::filesystem::path folder = DiskPath(utf8Name);
    std::filesystem::create_directories(folder);
    return folder;
  }
  // A file under it with these bytes, its folders made too.
  std::filesystem::path Put(const std::string& utf8Name, const std::string& content) const {
    const std::filesystem::path file = DiskPath(utf8Name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  // A file's bytes; empty when it is missing.
  std::string Content(const std::string& utf8Name) const {
    std::ifstream in(DiskPath(utf8Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void Remove() const {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path path_;
};

}  // namespace morvane::testing_support
