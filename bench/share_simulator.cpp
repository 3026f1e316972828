// A file share on this machine for copy_bench: a folder served read-only through FUSE, each open,
// stat, read and directory listing answered only after a given round trip, many at once.
//
//   share_simulator FOLDER MOUNTPOINT LATENCY_MS [--fail-percent P] [--drop-listings N]
//                   [--bad-files LIST] [--served-bytes FILE] [FUSE options]
//
// A share that misbehaves as real ones do: with --fail-percent each call fails with EIO by that
// chance (a dropped request; the next try is likely answered), with --drop-listings the first N
// folder listings fail with EIO (a request dropped while a folder is read), with --bad-files every
// read of the files named in LIST (one name a line, relative to FOLDER) fails with EIO, as a bad
// sector does, while their stat and open answer; and SIGUSR1 takes the share away (every call
// fails with EIO at once) until SIGUSR2 brings it back.
// With --served-bytes it writes the number of file bytes its reads handed out to FILE when it
// ends: what the clients cost the share, retries and read-ahead included.
// It stays in the foreground and unmounts when it gets SIGTERM or SIGINT, or when its parent dies.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::string folder;
long latencyMicroseconds = 0;

// The round trip a server on the network would cost.
void RoundTrip() {
  if (latencyMicroseconds <= 0) return;
  timespec wait{latencyMicroseconds / 1000000, (latencyMicroseconds % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string Real(const char* path) { return folder + path; }

double failPercent = 0;
std::atomic<long> listingsToDrop{0};
std::unordered_set<std::string> badFiles;  // as FUSE names them: "/" and the name
std::atomic<uint64_t> servedBytes{0};
volatile std::sig_atomic_t away = 0;

void GoAway(int) { away = 1; }
void ComeBack(int) { away = 0; }

// True when this call fails: always while the share is away, else by the failure chance.
bool Fails() {
  if (away) return true;
  if (failPercent <= 0) return false;
  thread_local std::mt19937 random(std::random_device{}());
  return std::uniform_real_distribution<double>(0, 100)(random) < failPercent;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Names and attributes kept for a second, as SMB and NFS clients keep them; file contents read
  // afresh at every open.
  config->entry_timeout = 1;
  config->attr_timeout = 1;
  config->negative_timeout = 0;
  config->kernel_cache = 0;
  config->use_ino = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info*) {
  RoundTrip();
  if (Fails()) return -EIO;
  return ::lstat(Real(path).c_str(), info) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  RoundTrip();
  if (Fails() || listingsToDrop.fetch_sub(1) > 0) return -EIO;
  DIR* listing = ::opendir(Real(path).c_str());
  if (!listing) return -errno;
  while (const dirent* entry = ::readdir(listing)) fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  ::closedir(listing);
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  RoundTrip();
  if (Fails()) return -EIO;
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int descriptor = ::open(Real(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return -errno;
  file->fh = static_cast<uint64_t>(descriptor);
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  RoundTrip();
  if (Fails() || (path && badFiles.count(path) != 0)) return -EIO;
  const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  if (got < 0) return -errno;
  servedBytes += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

int Release(const char*, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int StatFs(const char*, struct statvfs* info) { return ::statvfs(folder.c_str(), info) == 0 ? 0 : -errno; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: share_simulator FOLDER MOUNTPOINT LATENCY_MS [--fail-percent P] [--drop-listings N] "
                 "[--bad-files LIST] [--served-bytes FILE] [FUSE options]\n");
    return 2;
  }
  folder = argv[1];
  const char* servedTo = nullptr;
  latencyMicroseconds = static_cast<long>(std::atof(argv[3]) * 1000);
  int firstFuseOption = 4;
  while (firstFuseOption + 1 < argc) {
    if (std::strcmp(argv[firstFuseOption], "--fail-percent") == 0) {
      failPercent = std::atof(argv[firstFuseOption + 1]);
    } else if (std::strcmp(argv[firstFuseOption], "--drop-listings") == 0) {
      listingsToDrop = std::atol(argv[firstFuseOption + 1]);
    } else if (std::strcmp(argv[firstFuseOption], "--bad-files") == 0) {
      std::ifstream list(argv[firstFuseOption + 1]);
      if (!list) {
        std::fprintf(stderr, "share_simulator: cannot read %s\n", argv[firstFuseOption + 1]);
        return 2;
      }
      for (std::string name; std::getline(list, name);)
        if (!name.empty()) badFiles.insert("/" + name);
    } else if (std::strcmp(argv[firstFuseOption], "--served-bytes") == 0) {
      servedTo = argv[firstFuseOption + 1];
    } else {
      break;
    }
    firstFuseOption += 2;
  }
  std::signal(SIGUSR1, GoAway);
  std::signal(SIGUSR2, ComeBack);
  // Left mounted by a bench that died, the share would be in the way of the next one.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);

  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  operations.statfs = StatFs;

  std::vector<char*> arguments{argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               const_cast<char*>("ro,fsname=morvane-share,subtype=morvane-share")};
  for (int i = firstFuseOption; i < argc; ++i) arguments.push_back(argv[i]);
  const int status = fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
  if (servedTo) std::ofstream(servedTo) << servedBytes.load() << '\n';
  return status;
}
