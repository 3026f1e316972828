// Copy job speed: the real job, headless, beside bare copy loops, cp and rsync on the same files.
//
//   copy_bench [--mode small|large|missing|present|share|flaky|bad|close|case] [--in-folders] [--files N]
//              [--min-size B] [--max-size B] [--rounds R] [--latency-ms L] [--fail-percent P] [--dir D]
//              [--bad-rows spread|pair|last|nine] [--only PART]...
//
// small (default): N files (100000) of 1-4 KiB; the job beside a bare copy_file loop, as many bare
// copies at once as the job keeps in flight, a loop of the file service CopyFileReplacing alone,
// cp -r and rsync --files-from.
// large: 20 files of 50 MiB (--files and --min-size/--max-size change that); the same without rsync,
// in 5 rounds (--rounds; small runs 1).
// missing: N names (1000000) of which none exist, so every row appends to the failure log; with
// --in-folders each name is in a folder of its own that does not exist either. Peak memory shown.
// present: 10 names all present in the target, beside N other files there (200000); the job
// beside the same job into a target holding only the 10.
// share: N files (1000) of 1-4 KiB served by share_simulator, a FUSE file share waiting L ms (1)
// before each answer, copied to a local folder by the job, the bare loops, cp, K cp's at once and
// rsync, each through a fresh mount so that none meets names another has looked up.
// flaky: N files (2000) from the same share, 3 rounds: the job; the job, cp -r and rsync with P %
// (5) of the share's calls failing; the job with the share away for 3 s once a third is copied;
// and the job with the share gone for good then. Each job on a share that comes back must copy
// every file and log nothing, and the job with failing calls must stay within 1.3 times the job
// without (for files of at most 1 MiB) and be served at most 1.5 times the files' bytes; the job on a share gone for good must
// log every row it did not copy. cp and rsync are reported as they did, failed or not.
// bad: N good files (2000) of 1 KiB on the share, with rows whose every read fails among them:
// spread (one after every ten good ones, 200), pair (two in a row), last (the last row) or nine
// (nine in a row), as --bad-rows says; the job beside cp -r. The job must copy every good file and
// log exactly the unreadable ones, within 3 times cp's time (spread) or 15 s (the others).
// On a share every run's target is compared byte for byte with the source, and the bytes the
// share served are reported beside the files' total.
// A contender that fails or is missing is reported as not measured. --only, once or more, keeps
// the contenders whose names hold one of the parts given.
// close: N files (100) on the share answering after L ms (2000); the program starts, its job
// copies for 3 s, the window closes, and the time until the process has ended is reported with
// what the target folder holds then. It must leave no temporary file and end within a second,
// plus what the share takes to answer the calls it already holds (FUSE calls cannot be dropped).
// case: N files (100000) of 1-4 KiB listed in capitals while their names are in small letters,
// so each is found under another case; beside the same job listing the names as they are, in 5
// rounds. The job under another case must stay within 1.3 times the other.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/program_globals.h"
#include "app/program_texts.h"
#include "copy/copy_job.h"
#include "services/text_encoding.h"
#include "services/name_lookup.h"
#include "platform/headless/headless_binding.h"
#include "program/program_start.h"
#include "services/files.h"
#include "services/name_lookup.h"
#include "services/texts.h"

namespace fs = std::filesystem;
using morvane::Control;
using morvane::Text;

namespace {

struct Options {
  std::string mode = "small";
  bool inFolders = false;
  long files = -1;
  long minSize = -1;
  long maxSize = -1;
  std::string dir;
  int rounds = -1;
  double latencyMilliseconds = -1;
  double failPercent = 5;
  std::string badRows = "spread";
  std::vector<std::string> only;  // parts of contenders' names
};

// Files up to this size are small: the flaky share's time bound holds for them.
constexpr long kSmallFileBytes = 1 << 20;

// What each mode copies unless told otherwise; a maxSize of -1 is the min size.
struct ModeDefaults {
  const char* mode;
  long files, minSize, maxSize;
  int rounds;
  double latencyMilliseconds;
};
constexpr ModeDefaults kModes[] = {
    {"small", 100000, 1024, 4096, 1, 1},  {"large", 20, 50l << 20, -1, 5, 1},
    {"missing", 1000000, 0, 0, 1, 1},     {"present", 200000, 0, 0, 1, 1},
    {"share", 1000, 1024, 4096, 1, 1},    {"flaky", 2000, 1024, 4096, 3, 1},
    {"bad", 2000, 1024, 1024, 3, 1},      {"close", 100, 1024, 4096, 1, 2000},
    {"case", 100000, 1024, 4096, 5, 1},
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--in-folders") {
      options.inFolders = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--mode") {
      options.mode = value;
    } else if (flag == "--files") {
      options.files = std::atol(value);
    } else if (flag == "--min-size") {
      options.minSize = std::atol(value);
    } else if (flag == "--max-size") {
      options.maxSize = std::atol(value);
    } else if (flag == "--rounds") {
      options.rounds = std::atoi(value);
    } else if (flag == "--latency-ms") {
      options.latencyMilliseconds = std::atof(value);
    } else if (flag == "--fail-percent") {
      options.failPercent = std::atof(value);
    } else if (flag == "--dir") {
      options.dir = value;
    } else if (flag == "--bad-rows") {
      options.badRows = value;
    } else if (flag == "--only") {
      options.only.push_back(value);
    } else {
      return false;
    }
  }
  const auto defaults = std::find_if(std::begin(kModes), std::end(kModes),
                                     [&](const ModeDefaults& row) { return options.mode == row.mode; });
  if (defaults == std::end(kModes)) return false;
  if (options.files < 0) options.files = defaults->files;
  if (options.minSize < 0) options.minSize = defaults->minSize;
  if (options.maxSize < 0) options.maxSize = defaults->maxSize < 0 ? options.minSize : defaults->maxSize;
  if (options.rounds < 0) options.rounds = defaults->rounds;
  if (options.latencyMilliseconds < 0) options.latencyMilliseconds = defaults->latencyMilliseconds;
  const std::string layouts[] = {"spread", "pair", "last", "nine"};
  return options.files > 0 && options.minSize <= options.maxSize && options.rounds > 0 &&
         std::find(std::begin(layouts), std::end(layouts), options.badRows) != std::end(layouts);
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A tool's time, or nothing when it is missing or fails: a failed run is no time. Where a tool
// may fail and its time still counts (a share that fails calls), failureCounts keeps the time and
// failure receives its exit status and how many lines it wrote to stderr.
std::optional<double> TimeCommand(const std::string& tool, const std::string& command, bool failureCounts = false,
                                  std::string* failure = nullptr) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "%s is missing\n", tool.c_str());
    return std::nullopt;
  }
  char errors[] = "/tmp/morvane-copy-bench-stderr-XXXXXX";
  const int errorsFile = ::mkstemp(errors);
  if (errorsFile >= 0) ::close(errorsFile);
  int result = 0;
  const double seconds = Seconds([&] { result = std::system((command + " 2>" + errors).c_str()); });
  long errorLines = 0;
  {
    std::ifstream in(errors);
    for (std::string line; std::getline(in, line);) ++errorLines;
  }
  ::unlink(errors);
  if (result == 0) return seconds;
  const int exitStatus = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  if (failure) *failure = "exit " + std::to_string(exitStatus) + ", " + std::to_string(errorLines) + " error line(s)";
  if (!failureCounts) {
    std::fprintf(stderr, "failed (exit %d): %s\n", exitStatus, command.c_str());
    return std::nullopt;
  }
  return seconds;
}

// Drops the target and flushes, so each contender starts from an empty folder and a quiet disk.
void FreshFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  ::sync();
}

long CountFiles(const fs::path& folder) {
  return static_cast<long>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct JobResult {
  double seconds;
  std::vector<Text> messages;
  Text lastLabel;
};

// The path a click takes in the program: MainWindow on the headless binding, 按钮4, the worker
// served from this thread until the job has ended.
JobResult RunJob(const std::vector<Text>& names, const fs::path& source, const fs::path& target) {
  morvane::HeadlessBinding binding;
  morvane::Program program{binding};
  morvane::MainWindow& window = program.Window();
  binding.Attach(window);
  window.SetEditText(Control::编辑框2, source.string());
  window.SetEditText(Control::编辑框3, target.string());
  for (const Text& name : names) window.Names().SetItemText(window.Names().AppendItem(), name);
  morvane::RowCount = static_cast<int32_t>(names.size());
  JobResult result{};
  result.seconds = Seconds([&] {
    window.Click(Control::按钮4);
    binding.PumpUntil([&] { return !program.Jobs().Busy(); }, 3600 * 1000);
  });
  result.messages = binding.Messages();
  const auto labels = binding.LabelHistory(Control::标签1);
  if (!labels.empty()) result.lastLabel = labels.back();
  morvane::RowCount = 0;
  return result;
}

double BareLoop(const std::vector<Text>& names, const fs::path& source, const fs::path& target) {
  return Seconds([&] {
    for (const Text& name : names) {
      std::error_code error;
      fs::copy_file(source / name, target / name, fs::copy_options::overwrite_existing, error);
    }
  });
}

// The same bare copies, as many at once as the job keeps in flight: the floor of a share.
double ParallelBareCopies(const std::vector<Text>& names, const fs::path& source, const fs::path& target,
                          int copies) {
  return Seconds([&] {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < copies; ++i) {
      threads.emplace_back([&] {
        for (std::size_t at; (at = next.fetch_add(1)) < names.size();) {
          std::error_code error;
          fs::copy_file(source / names[at], target / names[at], fs::copy_options::overwrite_existing, error);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
}

// The file service alone, without the window: what the job costs beyond it is its own.
double ServiceLoop(const std::vector<Text>& names, const fs::path& source, const fs::path& target) {
  const Text sourceFolder = source.string();
  const Text targetFolder = target.string();
  return Seconds([&] {
    // As a job does: without them, every new target would have its folder read.
    morvane::FolderListings listings;
    for (const Text& name : names)
      morvane::CopyFileReplacing(morvane::JoinTexts({sourceFolder, "\\", name}),
                                 morvane::JoinTexts({targetFolder, "\\", name}), nullptr, &listings);
  });
}

// The median of the rounds; nothing if any round was not measured.
std::optional<double> Median(const std::vector<std::optional<double>>& rounds) {
  std::vector<double> values;
  for (const auto& value : rounds) {
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Report(const char* what, std::optional<double> seconds, long files) {
  if (!seconds) {
    std::printf("%-28s not measured\n", what);
    return;
  }
  std::printf("%-28s %9.3f s %12.0f files/s\n", what, *seconds, files / *seconds);
}

void Ratio(const char* what, std::optional<double> seconds, std::optional<double> reference) {
  if (seconds && reference) {
    std::printf("  %s %.3f\n", what, *seconds / *reference);
  } else {
    std::printf("  %s not measured\n", what);
  }
}

std::optional<double> Timed(bool ok, double seconds) { return ok ? std::optional<double>(seconds) : std::nullopt; }

// The share simulators mounted now; unmounted however the run ends.
std::vector<pid_t> simulators;

void Unmount(pid_t simulator) {
  ::kill(simulator, SIGTERM);  // it unmounts, then exits
  int status = 0;
  ::waitpid(simulator, &status, 0);
  std::erase(simulators, simulator);
}

void UnmountAll() {
  while (!simulators.empty()) Unmount(simulators.back());
}

void UnmountOnSignal(int signal) {
  UnmountAll();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool OtherDevice(const fs::path& path, const fs::path& parent) {
  struct stat inside {}, outside {};
  return ::stat(path.c_str(), &inside) == 0 && ::stat(parent.c_str(), &outside) == 0 &&
         inside.st_dev != outside.st_dev;
}

// How a share misbehaves: each call failing by failPercent, every read of the files listed in
// badFiles failing.
struct ShareFaults {
  double failPercent = 0;
  fs::path badFiles;
};

// The simulator serving folder at mountpoint; 0 when it could not be mounted. With servedBytes,
// the bytes it served are written there once it is unmounted.
pid_t Mount(const fs::path& folder, const fs::path& mountpoint, double latencyMilliseconds,
            const ShareFaults& faults = {}, const fs::path& servedBytes = {}) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0;
  self[length] = 0;
  const fs::path program = fs::path(self).parent_path() / "share_simulator";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "%s is missing: it is built where libfuse3-dev is installed\n", program.c_str());
    return 0;
  }
  static const bool handled = [] {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT})
      ::signal(signal, UnmountOnSignal);
    std::atexit(UnmountAll);
    return true;
  }();
  (void)handled;
  fs::create_directories(mountpoint);
  const std::string latency = std::to_string(latencyMilliseconds);
  std::vector<std::string> arguments{program, folder, mountpoint, latency, "--fail-percent",
                                     std::to_string(faults.failPercent)};
  if (!faults.badFiles.empty()) arguments.insert(arguments.end(), {"--bad-files", faults.badFiles});
  if (!servedBytes.empty()) arguments.insert(arguments.end(), {"--served-bytes", servedBytes});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t simulator = ::fork();
  if (simulator == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (simulator < 0) return 0;
  simulators.push_back(simulator);
  for (int wait = 0; wait < 500; ++wait) {
    if (OtherDevice(mountpoint, mountpoint.parent_path())) return simulator;
    int status = 0;
    if (::waitpid(simulator, &status, WNOHANG) == simulator) {
      std::erase(simulators, simulator);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Unmount(simulator);
  return 0;
}

// The program as it starts and closes, on the headless binding: its message loop starts a job,
// lets it copy for a while, notes the moment of the close in closedAt, and returns.
class CopyThenCloseBinding : public morvane::HeadlessBinding {
 public:
  CopyThenCloseBinding(const std::vector<Text>& names, const fs::path& source, const fs::path& target,
                       int closedAt)
      : names_(names), source_(source), target_(target), closedAt_(closedAt) {}
  bool CreateWindow(morvane::MainWindow& window) override {
    window_ = &window;
    return HeadlessBinding::CreateWindow(window);
  }
  void RunMessageLoop() override {
    window_->SetEditText(Control::编辑框2, source_.string());
    window_->SetEditText(Control::编辑框3, target_.string());
    for (const Text& name : names_) window_->Names().SetItemText(window_->Names().AppendItem(), name);
    morvane::RowCount = static_cast<int32_t>(names_.size());
    window_->Click(Control::按钮4);
    PumpUntil([] { return false; }, 3000);
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    (void)!::write(closedAt_, &now, sizeof now);
  }

 private:
  const std::vector<Text>& names_;
  fs::path source_, target_;
  int closedAt_;
  morvane::MainWindow* window_ = nullptr;
};

// Seconds from the close to the end of a process whose job copies from the share; nothing when
// the process failed.
std::optional<double> CloseDuringCopies(const std::vector<Text>& names, const fs::path& source,
                                        const fs::path& target) {
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  const pid_t program = ::fork();
  if (program == 0) {
    CopyThenCloseBinding binding(names, source, target, pipe[1]);
    ::_exit(morvane::ProgramStart(binding));
  }
  ::close(pipe[1]);
  std::chrono::steady_clock::rep closedAt = 0;
  const bool closed = ::read(pipe[0], &closedAt, sizeof closedAt) == sizeof closedAt;
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(program, &status, 0);
  const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
  if (!closed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::duration(ended - closedAt)).count();
}

void MakeFiles(const std::vector<Text>& names, const fs::path& source, long minSize, long maxSize) {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<long> sizes(minSize, maxSize);
  std::vector<char> block(static_cast<std::size_t>(std::min(maxSize, 1l << 20)));
  for (char& byte : block) byte = static_cast<char>(random());
  for (const Text& name : names) {
    std::ofstream out(source / name, std::ios::binary);
    for (long left = sizes(random); left > 0;) {
      const long chunk = std::min<long>(left, static_cast<long>(block.size()));
      out.write(block.data(), chunk);
      left -= chunk;
    }
  }
}


// Whether two files hold the same bytes, every one compared.
bool SameBytes(const fs::path& one, const fs::path& other) {
  std::error_code error;
  const auto size = fs::file_size(one, error);
  if (error || fs::file_size(other, error) != size || error) return false;
  std::ifstream a(one, std::ios::binary), b(other, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (a && b) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (a.gcount() != b.gcount() || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(a.gcount())) != 0)
      return false;
  }
  return a.eof() && b.eof();
}

// What a contender left in the target: each listed file compared with its source, and the names
// the failure log holds.
struct TargetCheck {
  long identical = 0;
  long wrong = 0;  // there, but not the source's bytes
  long absent = 0;
  std::vector<std::string> logged;
};

TargetCheck CheckTarget(const std::vector<Text>& names, const fs::path& source, const fs::path& target) {
  TargetCheck check;
  for (const Text& name : names) {
    if (!fs::exists(target / name)) {
      ++check.absent;
    } else {
      ++(SameBytes(source / name, target / name) ? check.identical : check.wrong);
    }
  }
  std::ifstream log(target / morvane::Utf8FromText(morvane::texts::kFailureLogSuffix + 1).value(), std::ios::binary);
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    check.logged.push_back(line);
  }
  return check;
}
}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a long run shows each contender as it ends
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: copy_bench [--mode small|large|missing|present|share|flaky|bad|close|case] [--in-folders] "
                 "[--files N] [--min-size B] [--max-size B] [--rounds R] [--latency-ms L] [--fail-percent P] "
                 "[--dir D] [--bad-rows spread|pair|last|nine] [--only PART]...\n");
    return 2;
  }
  std::string pattern = ((options.dir.empty() ? fs::temp_directory_path() : fs::path(options.dir)) /
                         "morvane-copy-bench-XXXXXX")
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  const fs::path made = root / "source";
  const fs::path target = root / "target";
  fs::create_directories(made);

  std::vector<Text> names;
  names.reserve(static_cast<std::size_t>(options.files));
  for (long i = 0; i < options.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07ld.dat", i);
    names.emplace_back(name);
  }
  std::printf("mode %s: %ld files of %ld-%ld bytes in %s\n", options.mode.c_str(), options.files,
              options.minSize, options.maxSize, root.c_str());

  int status = 0;
  if (options.mode == "present") {
    std::vector<Text> present(names.begin(), names.begin() + std::min<long>(10, options.files));
    MakeFiles(present, made, 1, 1);
    std::vector<std::optional<double>> crowded, alone;
    for (const bool withOthers : {true, false}) {
      FreshFolder(target);
      MakeFiles(present, target, 1, 1);
      if (withOthers) {
        std::vector<Text> others;
        for (long i = 0; i < options.files; ++i) others.push_back("other" + std::to_string(i));
        MakeFiles(others, target, 0, 0);
      }
      const JobResult job = RunJob(present, made, target);
      (withOthers ? crowded : alone).push_back(Timed(job.messages.empty(), job.seconds));
    }
    Report("job, 10 present among the others", crowded.front(), 10);
    Report("job, 10 present alone", alone.front(), 10);
    fs::remove_all(root);
    return 0;
  }
  if (options.mode == "missing") {
    if (options.inFolders) {
      for (long i = 0; i < options.files; ++i) names[static_cast<std::size_t>(i)] = "d" + names[static_cast<std::size_t>(i)] + "\\f.dat";
    }
    FreshFolder(target);
    const JobResult job = RunJob(names, made, target);
    const auto logSize =
        fs::file_size(target / morvane::Utf8FromText(morvane::texts::kFailureLogSuffix + 1).value());
    Report("job (every row fails)", job.seconds, options.files);
    std::printf("log %" PRIuMAX " bytes, last label %s, %zu message(s)\n", static_cast<uintmax_t>(logSize),
                job.lastLabel.c_str(), job.messages.size());
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %ld MB%s\n", usage.ru_maxrss / 1024, options.inFolders ? ", each name in its own missing folder" : "");
    if (job.seconds >= 60) status = 1;
    fs::remove_all(root);
    return status;
  }
  if (options.mode == "close") {
    MakeFiles(names, made, options.minSize, options.maxSize);
    const fs::path share = root / "share";
    const pid_t simulator = Mount(made, share, options.latencyMilliseconds);
    if (simulator == 0) {
      std::fprintf(stderr, "the share could not be mounted\n");
      fs::remove_all(root);
      return 1;
    }
    FreshFolder(target);
    const auto seconds = CloseDuringCopies(names, share, target);
    Unmount(simulator);
    long copied = 0, other = 0;
    for (const auto& entry : fs::directory_iterator(target)) {
      const auto name = entry.path().filename().string();
      (std::find(names.begin(), names.end(), name) != names.end() ? copied : other) += 1;
    }
    std::printf("share answering after %.3g ms; closed after 3 s of copying\n", options.latencyMilliseconds);
    if (seconds) {
      std::printf("the process ended %.3f s after the close\n", *seconds);
    } else {
      std::printf("the process failed\n");
    }
    std::printf("target: %ld copied files, %ld other entries\n", copied, other);
    // A thread whose call the FUSE daemon already holds cannot end before it is answered, so the
    // process may take up to one round trip more than its own second.
    if (!seconds || *seconds > 1 + options.latencyMilliseconds / 1000 || other != 0) status = 1;
    fs::remove_all(root);
    return status;
  }
  if (options.mode == "case") {
    MakeFiles(names, made, options.minSize, options.maxSize);
    std::vector<Text> capitals = names;
    for (Text& name : capitals) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    std::vector<std::optional<double>> exact, other;
    for (int round = 1; round <= options.rounds; ++round) {
      // Each goes first in every other round, so neither always meets the disk the other left busy.
      for (const bool inCapitals : {round % 2 == 0, round % 2 != 0}) {
        FreshFolder(target);
        const JobResult result = RunJob(inCapitals ? capitals : names, made, target);
        const Text& first = inCapitals ? capitals[0] : names[0];
        const bool right = CountFiles(target) == options.files && result.messages.empty() && fs::exists(target / first);
        if (!right) {
          std::printf("wrong: %ld files, %zu message(s)\n", CountFiles(target), result.messages.size());
          status = 1;
        }
        (inCapitals ? other : exact).push_back(Timed(right, result.seconds));
      }
      std::printf("round %d: names as they are %.3f s, in capitals %.3f s\n", round, exact.back().value_or(0),
                  other.back().value_or(0));
    }
    std::printf("medians of %d round(s):\n", options.rounds);
    Report("job, names as they are", Median(exact), options.files);
    Report("job, names in capitals", Median(other), options.files);
    std::printf("ratios of this run:\n");
    Ratio("in capitals / as they are", Median(other), Median(exact));
    if (!Median(other) || !Median(exact) || *Median(other) > 1.3 * *Median(exact)) status = 1;
    fs::remove_all(root);
    return status;
  }

  // In bad mode some rows name files the share cannot read: the good files are --files, the bad
  // ones laid among them as --bad-rows says.
  std::vector<Text> badNames;
  if (options.mode == "bad") {
    const long good = options.files;
    std::vector<bool> badRow;
    const auto run = [&](long count) { badRow.insert(badRow.end(), static_cast<std::size_t>(count), true); };
    for (long i = 0; i < good; ++i) {
      badRow.push_back(false);
      if (options.badRows == "spread" && (i + 1) % 10 == 0) run(1);
      if (i + 1 == good / 2) run(options.badRows == "pair" ? 2 : options.badRows == "nine" ? 9 : 0);
    }
    if (options.badRows == "last") run(1);
    names.clear();
    for (std::size_t row = 0; row < badRow.size(); ++row) {
      char name[32];
      std::snprintf(name, sizeof name, "f%07zu.dat", row);
      names.emplace_back(name);
      if (badRow[row]) badNames.emplace_back(name);
    }
    std::printf("%zu of the %zu rows unreadable on the share (%s)\n", badNames.size(), names.size(),
                options.badRows.c_str());
    std::ofstream list(root / "bad.txt");
    for (const Text& name : badNames) list << name << '\n';
  }
  const long rows = static_cast<long>(names.size());

  const double making = Seconds([&] { MakeFiles(names, made, options.minSize, options.maxSize); });
  uintmax_t totalBytes = 0;
  for (const Text& name : names) totalBytes += fs::file_size(made / name);
  std::printf("made the files (%.1f MB) in %.1f s\n", totalBytes / 1e6, making);
  {
    std::ofstream list(root / "list.txt");
    for (const Text& name : names) list << name << '\n';
  }
  const bool onShare = options.mode == "share" || options.mode == "flaky" || options.mode == "bad";
  const fs::path mountpoint = root / "share";
  const fs::path servedFile = root / "served.txt";

  // What one run of a contender did: its time (nothing when not measured), what its tool said, what
  // it left in the target and, on a share, the bytes the share served it.
  struct Outcome {
    std::optional<double> seconds;
    std::string note;
    std::optional<JobResult> job;
    TargetCheck check;
    std::optional<uintmax_t> served;
  };
  using Work = std::function<std::optional<double>(const fs::path& source, pid_t share, Outcome&)>;

  // On a share each contender gets a fresh mount: names never looked up, as a first copy meets
  // them (the kernel keeps a share's names for a second, and a contender run just before would
  // have looked them all up). Each contender's time covers only its own work.
  const auto onSource = [&](const ShareFaults& faults, const Work& work) {
    Outcome outcome;
    if (!onShare) {
      outcome.seconds = work(made, 0, outcome);
      return outcome;
    }
    fs::remove(servedFile);
    const pid_t share = Mount(made, mountpoint, options.latencyMilliseconds, faults, servedFile);
    if (share == 0) {
      std::fprintf(stderr, "the share could not be mounted\n");
      return outcome;
    }
    outcome.seconds = work(mountpoint, share, outcome);
    Unmount(share);
    uintmax_t served = 0;
    if (std::ifstream(servedFile) >> served) outcome.served = served;
    outcome.check = CheckTarget(names, made, target);
    return outcome;
  };
  int copies = morvane::CopiesInFlight(false, morvane::OnNetworkFileSystem(target.string()));
  if (onShare) {
    onSource({}, [&](const fs::path& source, pid_t, Outcome&) {
      copies = morvane::CopiesInFlight(morvane::OnNetworkFileSystem(source.string()), false);
      return std::optional<double>();
    });
    std::printf(
        "share: %s served through FUSE, %.3g ms before each answer, mounted afresh for each contender\n",
        made.c_str(), options.latencyMilliseconds);
  }
  std::printf("the job keeps %d copies in flight here\n", copies);
  // The files copied so far: a temporary file the job still writes starts with a dot.
  const auto copiedSoFar = [&] {
    long count = 0;
    for (const auto& entry : fs::directory_iterator(target)) count += entry.path().filename().string()[0] != '.';
    return count;
  };
  const auto complete = [&] { return CountFiles(target) == rows; };

  // The job as a click runs it.
  const auto job = [&](const fs::path& source, Outcome& outcome) {
    outcome.job = RunJob(names, source, target);
    return std::optional<double>(outcome.job->seconds);
  };
  // The job with the share taken away (SIGUSR1) once a third of the rows are copied, and back
  // (SIGUSR2) after awayFor, or never.
  const auto jobWithOutage = [&](const fs::path& source, pid_t share, Outcome& outcome,
                                 std::optional<std::chrono::milliseconds> awayFor) {
    std::atomic<bool> ended{false};
    std::thread outage([&] {
      while (!ended && copiedSoFar() < rows / 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (ended) return;
      ::kill(share, SIGUSR1);
      if (!awayFor) return;
      const auto back = std::chrono::steady_clock::now() + *awayFor;
      while (!ended && std::chrono::steady_clock::now() < back)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::kill(share, SIGUSR2);
    });
    const auto seconds = job(source, outcome);
    ended = true;
    outage.join();
    return seconds;
  };
  const auto checked = [&](std::optional<double> seconds) {
    return seconds && complete() ? seconds : std::nullopt;
  };
  // A tool beside the job on a share that fails calls: its time counts whatever it did, and what
  // it did is reported.
  const auto tool = [&](const std::string& name, const std::string& command) {
    return [=](const fs::path&, pid_t, Outcome& outcome) { return TimeCommand(name, command, true, &outcome.note); };
  };

  // What makes a run wrong; empty when it is right. A wrong run is not measured, and fails the bench.
  using Verdict = std::function<std::string(const Outcome&)>;
  const auto jobCopiedAll = [&](const Outcome& outcome) -> std::string {
    const JobResult& result = *outcome.job;
    if (!complete() || !result.messages.empty() || result.lastLabel != "100%" ||
        (onShare && outcome.check.identical != rows))
      return std::to_string(CountFiles(target)) + " files, " + std::to_string(outcome.check.identical) +
             " identical, label " + result.lastLabel + ", " + std::to_string(result.messages.size()) + " message(s)";
    return {};
  };
  // With the share failing calls, a retry goes on where its try stopped: the share serves each
  // byte about once.
  const auto jobCopiedAllOnce = [&](const Outcome& outcome) -> std::string {
    const std::string wrong = jobCopiedAll(outcome);
    if (!wrong.empty()) return wrong;
    if (outcome.served && *outcome.served > 1.5 * static_cast<double>(totalBytes))
      return "served " + std::to_string(*outcome.served) + " bytes, over 1.5 times the files";
    return {};
  };
  // The share gone for good: the rows copied before are whole, every other row is logged, and
  // the user is told.
  const auto jobGaveUp = [&](const Outcome& outcome) -> std::string {
    const TargetCheck& check = outcome.check;
    if (check.wrong != 0 || check.identical + static_cast<long>(check.logged.size()) != rows ||
        outcome.job->messages.empty())
      return std::to_string(check.identical) + " identical, " + std::to_string(check.wrong) + " wrong, " +
             std::to_string(check.logged.size()) + " logged, " + std::to_string(outcome.job->messages.size()) +
             " message(s)";
    return {};
  };
  // Only the unreadable rows logged, in list order, and every other file copied.
  const auto jobLoggedTheBad = [&](const Outcome& outcome) -> std::string {
    const TargetCheck& check = outcome.check;
    const std::vector<std::string> expected(badNames.begin(), badNames.end());
    if (check.logged != expected || check.identical != rows - static_cast<long>(badNames.size()) ||
        check.wrong != 0 || outcome.job->messages.size() != 1)
      return std::to_string(check.identical) + " identical, " + std::to_string(check.wrong) + " wrong, " +
             std::to_string(check.logged.size()) + " logged (" + std::to_string(badNames.size()) + " unreadable), " +
             std::to_string(outcome.job->messages.size()) + " message(s)";
    return {};
  };

  struct Contender {
    std::string name;
    ShareFaults faults;
    Work work;
    Verdict wrong;  // none: whatever it did is reported
    std::vector<Outcome> outcomes;
  };
  std::vector<Contender> contenders;
  const auto add = [&](std::string name, ShareFaults faults, Work work, Verdict wrong = {}) {
    contenders.push_back({std::move(name), std::move(faults), std::move(work), std::move(wrong), {}});
  };
  const ShareFaults failing{options.failPercent, {}};
  const std::string failingCalls = std::to_string(static_cast<int>(options.failPercent)) + " % of calls failing";
  if (options.mode == "flaky") {
    add("job", {}, [&](const fs::path& source, pid_t, Outcome& outcome) { return job(source, outcome); },
        jobCopiedAll);
    add("job, " + failingCalls, failing,
        [&](const fs::path& source, pid_t, Outcome& outcome) { return job(source, outcome); }, jobCopiedAllOnce);
    add("cp -r, " + failingCalls, failing,
        tool("cp", "cp -r " + Quoted(mountpoint) + "/. " + Quoted(target) + "/"));
    add("rsync, " + failingCalls, failing,
        tool("rsync", "rsync --files-from=" + Quoted(root / "list.txt") + " " + Quoted(mountpoint) + "/ " +
                          Quoted(target) + "/"));
    add("job, share away 3 s", {}, [&](const fs::path& source, pid_t share, Outcome& outcome) {
      return jobWithOutage(source, share, outcome, std::chrono::seconds(3));
    }, jobCopiedAll);
    add("job, share gone for good", {}, [&](const fs::path& source, pid_t share, Outcome& outcome) {
      return jobWithOutage(source, share, outcome, std::nullopt);
    }, jobGaveUp);
  } else if (options.mode == "bad") {
    const ShareFaults unreadable{0, root / "bad.txt"};
    add("job", unreadable, [&](const fs::path& source, pid_t, Outcome& outcome) { return job(source, outcome); },
        jobLoggedTheBad);
    add("cp -r", unreadable, tool("cp", "cp -r " + Quoted(mountpoint) + "/. " + Quoted(target) + "/"));
  } else {
    const auto loop = [&](std::function<double(const fs::path&)> copy) {
      return [=](const fs::path& source, pid_t, Outcome&) { return checked(copy(source)); };
    };
    add("bare copy_file loop", {}, loop([&](const fs::path& source) { return BareLoop(names, source, target); }));
    add(std::to_string(copies) + " bare copies at once", {},
        loop([&](const fs::path& source) { return ParallelBareCopies(names, source, target, copies); }));
    if (options.mode != "share") {
      add("CopyFileReplacing loop", {},
          loop([&](const fs::path& source) { return ServiceLoop(names, source, target); }));
    }
    add("job", {}, [&](const fs::path& source, pid_t, Outcome& outcome) { return job(source, outcome); },
        jobCopiedAll);
    add("cp -r", {}, [&](const fs::path& source, pid_t, Outcome&) {
      return checked(TimeCommand("cp", "cp -r " + Quoted(source) + "/. " + Quoted(target) + "/"));
    });
    if (options.mode == "share") {
      // As a user without the job would copy from a share: several cp's at once, one slice each.
      add(std::to_string(copies) + " cp's at once", {}, [&](const fs::path& source, pid_t, Outcome&) {
        const long slice = (options.files + copies - 1) / copies;
        return checked(TimeCommand("xargs", "cd " + Quoted(source) + " && xargs -a " +
                                                Quoted(root / "list.txt") + " -P " + std::to_string(copies) +
                                                " -n " + std::to_string(slice) + " cp -t " + Quoted(target)));
      });
    }
    if (options.mode != "large") {
      add("rsync --files-from", {}, [&](const fs::path& source, pid_t, Outcome&) {
        return checked(TimeCommand("rsync", "rsync --files-from=" + Quoted(root / "list.txt") + " " +
                                                Quoted(source) + "/ " + Quoted(target) + "/"));
      });
    }
  }
  // --only a --only b keeps the contenders whose names hold a or b (names hold commas).
  if (!options.only.empty()) {
    std::erase_if(contenders, [&](const Contender& contender) {
      return std::none_of(options.only.begin(), options.only.end(),
                          [&](const std::string& part) { return contender.name.find(part) != std::string::npos; });
    });
  }

  // Rounds alternate the contenders' order, so a drift in the machine's load or a cache one
  // leaves touches each alike; the medians are compared.
  for (int round = 1; round <= options.rounds; ++round) {
    std::printf("round %d:\n", round);
    std::vector<Contender*> order;
    for (Contender& contender : contenders) order.push_back(&contender);
    if (round % 2 == 0) std::reverse(order.begin(), order.end());
    for (Contender* contender : order) {
      FreshFolder(target);
      Outcome outcome = onSource(contender->faults, contender->work);
      std::string wrong;
      if (outcome.seconds && contender->wrong) wrong = contender->wrong(outcome);
      if (!wrong.empty()) {
        status = 1;
        outcome.seconds.reset();
      }
      std::printf("  %-34s ", contender->name.c_str());
      if (outcome.seconds) {
        std::printf("%9.3f s", *outcome.seconds);
      } else {
        std::printf("not measured");
      }
      if (!outcome.note.empty()) std::printf("; %s", outcome.note.c_str());
      if (onShare) {
        std::printf("; %ld of %ld identical, %ld wrong, %ld absent, %zu logged", outcome.check.identical, rows,
                    outcome.check.wrong, outcome.check.absent, outcome.check.logged.size());
        if (outcome.served)
          std::printf("; served %.1f MB, %.3f times the files", *outcome.served / 1e6,
                      static_cast<double>(*outcome.served) / static_cast<double>(totalBytes));
      }
      if (!wrong.empty()) std::printf("; WRONG: %s", wrong.c_str());
      std::printf("\n");
      std::fflush(stdout);
      contender->outcomes.push_back(std::move(outcome));
    }
  }

  const auto times = [](const Contender& contender) {
    std::vector<std::optional<double>> seconds;
    for (const Outcome& outcome : contender.outcomes) seconds.push_back(outcome.seconds);
    return Median(seconds);
  };
  std::printf("medians of %d round(s):\n", options.rounds);
  for (const Contender& contender : contenders) {
    Report(contender.name.c_str(), times(contender), rows);
    std::vector<std::optional<double>> served;
    for (const Outcome& outcome : contender.outcomes)
      if (outcome.served) served.push_back(static_cast<double>(*outcome.served));
    if (const auto bytes = Median(served))
      std::printf("  %-26s %9.1f MB served, %.3f times the files\n", "", *bytes / 1e6,
                  *bytes / static_cast<double>(totalBytes));
  }
  const auto median = [&](const std::string& name) {
    for (const Contender& contender : contenders)
      if (contender.name == name) return times(contender);
    return std::optional<double>();
  };
  const auto jobTime = median("job");
  std::printf("ratios of this run:\n");
  if (options.mode == "flaky") {
    const auto faulty = median("job, " + failingCalls);
    // A large file meets a failing call every few megabytes, and each costs a retry: the bound
    // is for many small files, where a failure costs one file's try.
    const bool bounded = options.maxSize <= kSmallFileBytes;
    Ratio(bounded ? "job with failing calls / job (at most 1.3)" : "job with failing calls / job", faulty, jobTime);
    Ratio("job with failing calls / cp -r with them", faulty, median("cp -r, " + failingCalls));
    Ratio("job with failing calls / rsync with them", faulty, median("rsync, " + failingCalls));
    Ratio("job with the share away 3 s / job", median("job, share away 3 s"), jobTime);
    Ratio("job with the share gone for good / job", median("job, share gone for good"), jobTime);
    if (bounded && faulty && jobTime && *faulty > 1.3 * *jobTime) status = 1;
  } else if (options.mode == "bad") {
    const auto cp = median("cp -r");
    Ratio(options.badRows == "spread" ? "job / cp -r (at most 3)" : "job / cp -r", jobTime, cp);
    if (options.badRows == "spread" && jobTime && cp && *jobTime > 3 * *cp) status = 1;
    // The notice comes when the job ends: within 15 s of the click for a few unreadable rows.
    if (options.badRows != "spread" && jobTime && *jobTime > 15) {
      std::printf("  the job took over 15 s\n");
      status = 1;
    }
  } else {
    for (const Contender& contender : contenders) {
      if (contender.name == "job") continue;
      Ratio(("job / " + contender.name).c_str(), jobTime, times(contender));
    }
  }

  UnmountAll();
  fs::remove_all(root);
  return status;
}
