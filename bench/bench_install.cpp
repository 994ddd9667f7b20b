// Installing a published game of about 1 GB into an empty folder with updater-cli:
//  - peak memory of updater-cli                                   (target <= 64 MB)
//  - big-file throughput against `curl URL | bunzip2 | tee file | md5sum` over the same
//    files, one after the other                                    (target >= 1.0x)
//  - the window (`updater`, on $DISPLAY) against updater-cli on the whole game, in three pairs
//    of runs back to back: drawing the progress must not slow the transfer (>= 0.95x)
// Usage: bench_install [MB]   (default 1024, at least 160). The published game is cached in
// $BENCH_CACHE (default /tmp/updater-bench-install) because compressing it takes a while.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/process.h"
#include "run_program.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBigFiles = 6;
constexpr int kBigMb = 128;
// Half of a file is incompressible: at 20 MB its compressed form is above the big-file
// threshold (9 MiB), so it is still fetched by its own request.
constexpr int kMinBigMb = 20;
constexpr int kSmallKb = 100;

// Three quarters of the game in big files, up to kBigMb each.
int BigFileMb(int megabytes) {
  return std::min(kBigMb, megabytes * 3 / 4 / kBigFiles);
}

// Game-like content: half incompressible, half text.
std::string Content(std::size_t size, unsigned seed) {
  std::string data = testing_support::RandomBytes(size / 2, seed);
  while (data.size() < size) data += "texture tile " + std::to_string(data.size() % 9973) + "\n";
  data.resize(size);
  return data;
}

// Writes source files, their .bz2 and the two manifests (all files, big files only).
void Publish(const std::string& cache, int megabytes) {
  // The stamp names the size the cache was made for.
  const std::string stamp = std::to_string(megabytes);
  if (fs::exists(cache + "/ready") && testing_support::ReadFile(cache + "/ready") == stamp) return;
  fs::remove_all(cache);
  const int bigMb = BigFileMb(megabytes);
  const int smallFiles = (megabytes - kBigFiles * bigMb) * 1024 / kSmallKb;
  std::printf("publishing %d big and %d small files into %s ...\n", kBigFiles, smallFiles,
              cache.c_str());
  std::fflush(stdout);
  for (int i = 0; i < kBigFiles; ++i)
    testing_support::WriteFile(
        cache + "/src/big/b" + std::to_string(i) + ".pak",
        Content(static_cast<std::size_t>(bigMb) << 20, static_cast<unsigned>(i)));
  for (int i = 0; i < smallFiles; ++i)
    testing_support::WriteFile(
        cache + "/src/small/s" + std::to_string(i % 64) + "/f" + std::to_string(i) + ".dat",
        Content(kSmallKb << 10, static_cast<unsigned>(1000 + i)));
  const std::string cores = std::to_string(platform::CpuCount());
  bench::TimeShell(
      "cd " + cache + "/src && find . -type f -print0 | xargs -0 -P " + cores +
      " -n 16 bzip2 -k -9 && md5sum $(find . -type f ! -name '*.bz2' | sort) > ../sums");
  std::ifstream sums(cache + "/sums");
  std::string all = "<files>\n", big = "<files>\n", hash, path;
  while (sums >> hash >> path) {
    path = path.substr(2);
    const auto size = fs::file_size(cache + "/src/" + path + ".bz2");
    std::string manifestPath = path;
    for (char& c : manifestPath)
      if (c == '/') c = '\\';
    const std::string line = "<normal path=\"" + manifestPath + "\" hash=\"" + hash + "\" size=\"" +
                             std::to_string(size) + "\" timestamp=\"1\"/>\n";
    all += line;
    if (path.rfind("big/", 0) == 0) big += line;
  }
  testing_support::WriteFile(cache + "/src/files.xml", all + "</files>\n");
  fs::create_directories(cache + "/big");
  testing_support::WriteFile(cache + "/big/files.xml", big + "</files>\n");
  fs::create_symlink("../src/big", cache + "/big/big");
  testing_support::WriteFile(cache + "/ready", stamp);
}

// Serves a published folder: static files, and batches through "download.php".
class Server {
 public:
  Server(const std::string& cache) : cache_(cache) {
    server_.set_mount_point("/all", cache + "/src");
    server_.set_mount_point("/big", cache + "/big");
    server_.Post(
        "/all/download.php", [this](const httplib::Request& request, httplib::Response& response) {
          std::string body;
          const std::string list = testing_support::Bunzip2(request.get_param_value("files"));
          std::size_t start = 0;
          while (start <= list.size()) {
            std::size_t end = std::min(list.find('*', start), list.size());
            std::string name = list.substr(start, end - start);
            for (char& c : name)
              if (c == '\\') c = '/';
            body += testing_support::ReadFile(cache_ + "/src/" + name);
            start = end + 1;
          }
          response.set_content(body, "application/octet-stream");
        });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    server_.stop();
    thread_.join();
  }
  std::string Address(const std::string& prefix) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + prefix + "/";
  }

 private:
  std::string cache_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

std::string Format(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// Runs `run` on `dir` made empty, and removes what it wrote afterwards.
template <class Run>
auto InEmptyFolder(const std::string& dir, Run run) {
  fs::remove_all(dir);
  const auto result = run(dir);
  fs::remove_all(dir);
  return result;
}

struct ChildRun {
  double seconds;
  long peakKb;
};

// Runs updater-cli under /usr/bin/time: its fork gives the program a fresh memory map, so the
// peak it reports is updater-cli's own and not inherited from this (large) process.
ChildRun RunCli(const std::string& dir, const std::string& address) {
  const std::string peakFile = dir + ".peak";
  bench::Stopwatch watch;
  const int exitCode = testing_support::WaitProgram(testing_support::StartProgram(
      "/usr/bin/time",
      {"-f", "%M", "-o", peakFile, UPDATER_CLI_PATH, "--dir", dir, "--server", address}));
  const double seconds = watch.Seconds();
  if (exitCode != 0) {
    std::fprintf(stderr, "updater-cli failed\n");
    std::exit(1);
  }
  const long peakKb = std::atol(testing_support::ReadFile(peakFile).c_str());
  fs::remove(peakFile);
  return {seconds, peakKb};
}

// Runs the window on the same update: a copy of `updater` in `dir` with its settings written
// by tavrosk. The window stays open after the run, so the run ends when the update mark
// appears (the worker writes it after the last file).
double RunWindow(const std::string& dir, const std::string& address) {
  fs::create_directories(dir);
  const std::string program = dir + "/updater";
  fs::copy_file(UPDATER_PATH, program);
  if (testing_support::RunProgram(TAVROSK_PATH, {"set", program, "--server", address, "--game",
                                                 "game", "--no-shortcut", "1"})
          .exitCode != 0) {
    std::fprintf(stderr, "tavrosk failed\n");
    std::exit(1);
  }
  bench::Stopwatch watch;
  const int pid = testing_support::StartProgram(program, {});
  while (!fs::exists(dir + "/data.dat")) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "updater ended before its update mark was written\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = watch.Seconds();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1024;
  if (BigFileMb(megabytes) < kMinBigMb) {
    std::fprintf(stderr,
                 "bench_install: give at least %d MB (%d big files of %d MB or more, and small "
                 "files)\n",
                 kMinBigMb * kBigFiles * 4 / 3, kBigFiles, kMinBigMb);
    return 2;
  }
  const char* cacheSetting = std::getenv("BENCH_CACHE");
  const std::string cache = cacheSetting ? cacheSetting : "/tmp/updater-bench-install";
  Publish(cache, megabytes);
  Server server(cache);

  double bigMb = 0;
  std::string pipeline = "set -e; cd " + cache + "/out-pipeline";
  for (const auto& item : fs::directory_iterator(cache + "/src/big")) {
    const std::string name = item.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".bz2") continue;
    bigMb +=
        static_cast<double>(fs::file_size(cache + "/src/big/" + name.substr(0, name.size() - 4))) /
        1e6;
    pipeline += "; curl -s " + server.Address("big") + "big/" + name + " | bunzip2 | tee " + name +
                ".out | md5sum > /dev/null";
  }
  fs::remove_all(cache + "/out-pipeline");
  fs::create_directories(cache + "/out-pipeline");
  const double pipelineSeconds = bench::TimeShell(pipeline);
  fs::remove_all(cache + "/out-pipeline");

  const ChildRun big = InEmptyFolder(cache + "/out-big", [&](const std::string& dir) {
    return RunCli(dir, server.Address("big"));
  });
  bench::PrintRatio("big files, one request each (MB/s)", bigMb / big.seconds,
                    bigMb / pipelineSeconds, "MB/s", ">= 1.0x");

  const auto cliRun = [&](const std::string& dir) { return RunCli(dir, server.Address("all")); };
  const ChildRun all = InEmptyFolder(cache + "/out-all", cliRun);
  std::printf("%-44s %ld MB peak resident (target <= 64 MB), %.1f s for %d MB\n",
              "installing the whole game", all.peakKb / 1024, all.seconds, megabytes);

  if (!std::getenv("DISPLAY")) {
    std::printf("the window: skipped, no DISPLAY (bench/run starts a private X server)\n");
    return 0;
  }
  // Pairs of runs back to back, the window first in one pair and second in the next. This
  // machine's speed drifts from minute to minute by more than the difference measured, and a
  // pair's two runs share the drift; the middle pair decides, so one odd pair cannot.
  constexpr int kPairs = 3;
  const auto window = [&] {
    return InEmptyFolder(cache + "/out-window", [&](const std::string& dir) {
      return RunWindow(dir, server.Address("all"));
    });
  };
  const auto cli = [&] { return InEmptyFolder(cache + "/out-all", cliRun).seconds; };
  std::vector<double> ratios;
  for (int pair = 0; pair < kPairs; ++pair) {
    double windowSeconds = 0, cliSeconds = 0;
    if (pair % 2 == 0) {
      windowSeconds = window();
      cliSeconds = cli();
    } else {
      cliSeconds = cli();
      windowSeconds = window();
    }
    ratios.push_back(cliSeconds / windowSeconds);
    std::printf("%-44s the window %s s, updater-cli %s s: %.2fx\n",
                ("whole game, pair " + std::to_string(pair + 1)).c_str(),
                Format(windowSeconds).c_str(), Format(cliSeconds).c_str(), ratios.back());
    std::fflush(stdout);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-44s middle pair %.2fx  (target >= 0.95x)\n",
              "the window vs updater-cli, whole game", ratios[kPairs / 2]);
}
