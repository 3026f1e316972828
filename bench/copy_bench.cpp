// Copy job speed: the real job, headless, beside bare copy loops, cp and rsync on the same files.
//
//   copy_bench [--mode small|large|missing|present|share|flaky|close|case] [--in-folders] [--files N]
//              [--min-size B] [--max-size B] [--rounds R] [--latency-ms L] [--fail-percent P] [--dir D]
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
// flaky: N files (2000) from the same share, 3 rounds: the job, the job with P % (5) of the
// share's calls failing, and the job with the share away for 3 s once a third is copied. Every
// file must be copied and nothing logged, and the job with failing calls must stay within 1.3
// times the job without.
// A contender that fails or is missing is reported as not measured.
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
  double latencyMilliseconds = 1;
  double failPercent = 5;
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
    } else {
      return false;
    }
  }
  if (options.mode == "small" || options.mode == "share" || options.mode == "case" ||
      options.mode == "flaky") {
    if ((options.mode == "case" || options.mode == "flaky") && options.rounds < 0)
      options.rounds = options.mode == "case" ? 5 : 3;
    if (options.files < 0)
      options.files = options.mode == "share" ? 1000 : options.mode == "flaky" ? 2000 : 100000;
    if (options.minSize < 0) options.minSize = 1024;
    if (options.maxSize < 0) options.maxSize = 4096;
  } else if (options.mode == "large") {
    if (options.rounds < 0) options.rounds = 5;
    if (options.files < 0) options.files = 20;
    if (options.minSize < 0) options.minSize = 50l << 20;
    if (options.maxSize < 0) options.maxSize = options.minSize;
  } else if (options.mode == "close") {
    if (options.files < 0) options.files = 100;
    if (options.minSize < 0) options.minSize = 1024;
    if (options.maxSize < 0) options.maxSize = 4096;
    if (options.latencyMilliseconds == 1) options.latencyMilliseconds = 2000;
  } else if (options.mode == "missing") {
    if (options.files < 0) options.files = 1000000;
    options.minSize = options.maxSize = 0;
  } else if (options.mode == "present") {
    if (options.files < 0) options.files = 200000;
    options.minSize = options.maxSize = 0;
  } else {
    return false;
  }
  if (options.rounds < 0) options.rounds = 1;
  return options.files > 0 && options.minSize <= options.maxSize && options.rounds > 0 &&
         options.latencyMilliseconds >= 0;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A tool's time, or nothing when it is missing or fails: a failed run is no time.
std::optional<double> TimeCommand(const std::string& tool, const std::string& command) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "%s is missing\n", tool.c_str());
    return std::nullopt;
  }
  bool ok = false;
  const double seconds = Seconds([&] { ok = std::system(command.c_str()) == 0; });
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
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

// The simulator serving folder at mountpoint, each call failing by failPercent; 0 when it could
// not be mounted.
pid_t Mount(const fs::path& folder, const fs::path& mountpoint, double latencyMilliseconds,
            double failPercent = 0) {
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
  const std::string percent = std::to_string(failPercent);
  const pid_t simulator = ::fork();
  if (simulator == 0) {
    ::execl(program.c_str(), program.c_str(), folder.c_str(), mountpoint.c_str(), latency.c_str(),
            "--fail-percent", percent.c_str(), static_cast<char*>(nullptr));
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: copy_bench [--mode small|large|missing|present|share|flaky|close|case] [--in-folders] "
                 "[--files N] [--min-size B] [--max-size B] [--rounds R] [--latency-ms L] [--fail-percent P] "
                 "[--dir D]\n");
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

  const double making = Seconds([&] { MakeFiles(names, made, options.minSize, options.maxSize); });
  std::printf("made the files in %.1f s\n", making);
  {
    std::ofstream list(root / "list.txt");
    for (const Text& name : names) list << name << '\n';
  }
  const bool onShare = options.mode == "share" || options.mode == "flaky";
  const fs::path mountpoint = root / "share";
  // On a share each contender gets a fresh mount: names never looked up, as a first copy meets
  // them (the kernel keeps a share's names for a second, and a contender run just before would
  // have looked them all up). Each contender's time covers only its own work.
  const auto onSource = [&](double failPercent,
                            const std::function<std::optional<double>(const fs::path&, pid_t)>& work) {
    if (!onShare) return work(made, 0);
    const pid_t share = Mount(made, mountpoint, options.latencyMilliseconds, failPercent);
    if (share == 0) {
      std::fprintf(stderr, "the share could not be mounted\n");
      return std::optional<double>();
    }
    const auto seconds = work(mountpoint, share);
    Unmount(share);
    return seconds;
  };
  int copies = morvane::CopiesInFlight(false, morvane::OnNetworkFileSystem(target.string()));
  if (onShare) {
    onSource(0, [&](const fs::path& source, pid_t) {
      copies = morvane::CopiesInFlight(morvane::OnNetworkFileSystem(source.string()), false);
      return std::optional<double>();
    });
    std::printf(
        "share: %s served through FUSE, %.3g ms before each answer, mounted afresh for each contender\n",
        made.c_str(), options.latencyMilliseconds);
  }
  std::printf("the job keeps %d copies in flight here\n", copies);
  const auto complete = [&] { return CountFiles(target) == options.files; };

  // The job as a click runs it; measured only when it copied every file and said nothing.
  const auto job = [&](const fs::path& source) {
    const JobResult result = RunJob(names, source, target);
    const bool right = complete() && result.messages.empty() && result.lastLabel == "100%";
    if (!right) {
      std::printf(" (job wrong: %ld files, label %s, %zu message(s))", CountFiles(target), result.lastLabel.c_str(),
                  result.messages.size());
      status = 1;
    }
    return Timed(right, result.seconds);
  };
  const auto checked = [&](std::optional<double> seconds) {
    return seconds && complete() ? seconds : std::nullopt;
  };

  struct Contender {
    std::string name;
    std::function<std::optional<double>()> run;
    std::vector<std::optional<double>> times;
  };
  std::vector<Contender> contenders;
  const auto add = [&](std::string name, double failPercent,
                       std::function<std::optional<double>(const fs::path&, pid_t)> work) {
    contenders.push_back(
        {std::move(name), [&, failPercent, work] { return onSource(failPercent, work); }, {}});
  };
  if (options.mode == "flaky") {
    add("job", 0, [&](const fs::path& source, pid_t) { return job(source); });
    add("job, " + std::to_string(static_cast<int>(options.failPercent)) + " % of calls failing",
        options.failPercent, [&](const fs::path& source, pid_t) { return job(source); });
    add("job, share away 3 s", 0, [&](const fs::path& source, pid_t share) {
      // The share goes away once a third of the files are copied, and comes back 3 s later.
      std::atomic<bool> ended{false};
      std::thread outage([&] {
        while (!ended && CountFiles(target) < options.files / 3)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended) return;
        ::kill(share, SIGUSR1);
        for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(share, SIGUSR2);
      });
      const auto seconds = job(source);
      ended = true;
      outage.join();
      return seconds;
    });
  } else {
    add("bare copy_file loop", 0, [&](const fs::path& source, pid_t) {
      const double seconds = BareLoop(names, source, target);
      return checked(seconds);
    });
    add(std::to_string(copies) + " bare copies at once", 0, [&](const fs::path& source, pid_t) {
      const double seconds = ParallelBareCopies(names, source, target, copies);
      return checked(seconds);
    });
    if (options.mode != "share") {
      add("CopyFileReplacing loop", 0, [&](const fs::path& source, pid_t) {
        const double seconds = ServiceLoop(names, source, target);
        return checked(seconds);
      });
    }
    add("job", 0, [&](const fs::path& source, pid_t) { return job(source); });
    add("cp -r", 0, [&](const fs::path& source, pid_t) {
      return checked(TimeCommand("cp", "cp -r " + Quoted(source) + "/. " + Quoted(target) + "/"));
    });
    if (options.mode == "share") {
      // As a user without the job would copy from a share: several cp's at once, one slice each.
      add(std::to_string(copies) + " cp's at once", 0, [&](const fs::path& source, pid_t) {
        const long slice = (options.files + copies - 1) / copies;
        return checked(TimeCommand("xargs", "cd " + Quoted(source) + " && xargs -a " +
                                                Quoted(root / "list.txt") + " -P " + std::to_string(copies) +
                                                " -n " + std::to_string(slice) + " cp -t " + Quoted(target)));
      });
    }
    if (options.mode != "large") {
      add("rsync --files-from", 0, [&](const fs::path& source, pid_t) {
        return checked(TimeCommand("rsync", "rsync --files-from=" + Quoted(root / "list.txt") + " " +
                                                Quoted(source) + "/ " + Quoted(target) + "/"));
      });
    }
  }

  // Rounds alternate the contenders' order, so a drift in the machine's load or a cache one
  // leaves touches each alike; the medians are compared.
  for (int round = 1; round <= options.rounds; ++round) {
    std::printf("round %d:", round);
    std::fflush(stdout);
    std::vector<Contender*> order;
    for (Contender& contender : contenders) order.push_back(&contender);
    if (round % 2 == 0) std::reverse(order.begin(), order.end());
    for (Contender* contender : order) {
      FreshFolder(target);
      contender->times.push_back(contender->run());
      if (contender->times.back()) {
        std::printf(" %s %.3f s;", contender->name.c_str(), *contender->times.back());
      } else {
        std::printf(" %s not measured;", contender->name.c_str());
      }
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  std::printf("medians of %d round(s):\n", options.rounds);
  for (const Contender& contender : contenders)
    Report(contender.name.c_str(), Median(contender.times), options.files);
  const auto median = [&](const std::string& name) {
    for (const Contender& contender : contenders)
      if (contender.name == name) return Median(contender.times);
    return std::optional<double>();
  };
  const auto jobTime = median("job");
  std::printf("ratios of this run:\n");
  if (options.mode == "flaky") {
    const auto faulty = Median(contenders[1].times);
    Ratio("job with failing calls / job (at most 1.3)", faulty, jobTime);
    Ratio("job with the share away 3 s / job", Median(contenders[2].times), jobTime);
    if (!faulty || !jobTime || *faulty > 1.3 * *jobTime) status = 1;
  } else {
    for (const Contender& contender : contenders) {
      if (contender.name == "job") continue;
      Ratio(("job / " + contender.name).c_str(), jobTime, Median(contender.times));
    }
  }

  UnmountAll();
  fs::remove_all(root);
  return status;
}
