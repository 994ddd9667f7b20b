// Verification speed against its baselines, measured in the same run:
//  - full mode (every file hashed) against md5sum, one process per core  (target >= 1.0x)
//  - the same over a publication whose entries carry SHA-256 (checked instead of MD5), against
//    sha256sum and md5sum the same way
//  - quick mode over 100,000 existing files against plain stat of them     (target <= 2x)
// Usage: bench_verify [FULL_MB [QUICK_FILES]]   (defaults 2048 and 100000)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "bench_support.h"
#include "engine/checker.h"
#include "platform/main_thread.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/message_table.h"
#include "test_support.h"

namespace {

using testing_support::ScratchDir;

// Owns what one Reporter needs and times VerifyFiles through it. Member order matters: the
// reporter is declared last because its constructor is handed ui's targets, taskbar and messages,
// which have to be initialised by then.
struct Verifier {
  explicit Verifier(const std::string& dir)
      : installDir(dir), reporter(ui.Targets(), taskbar, messages) {}
  // Seconds to verify; every entry must be found current.
  double Verify(std::vector<engine::File> list, bool quick) {
    // The list arrives by value: the copy is made before the watch starts, so it isn't timed, and
    // the caller's list stays whole for the next round although VerifyFiles drops current entries
    // from this one.
    bench::Stopwatch watch;
    (void)engine::VerifyFiles(reporter, installDir, list, quick, mark, [] { return false; });
    const double seconds = watch.Seconds();
    if (!list.empty()) {
      std::fprintf(stderr, "verification left %zu entries\n", list.size());
      std::exit(1);
    }
    return seconds;
  }

  bench::NullUi ui;
  resources::MessageList messages = resources::ShippedMessageTable(resources::kEnglishBase);
  double mark = std::numeric_limits<double>::infinity();  // every stamp is older
  engine::TaskbarView* taskbar = nullptr;
  std::string installDir;
  engine::Reporter reporter;
};

// Writes files of 512 KiB, lets md5sum and sha256sum produce the expected digests, then times
// VerifyFiles against the same tools on the same files.
void FullMode(int megabytes) {
  ScratchDir dir;
  const int fileKb = 512;
  // The default 2048 gives 2048 * 1024 / 512 = 4096 files.
  const int files = megabytes * 1024 / fileKb;
  std::string block = testing_support::RandomBytes(static_cast<std::size_t>(fileKb) * 1024, 9);
  for (int i = 0; i < files; ++i) {
    // Fifteen digits and the terminating zero overwrite just the first 16 bytes; the random rest
    // is shared by all files.
    std::snprintf(block.data(), 16, "%015d", i);  // a different digest per file
    testing_support::WriteFile(dir / ("d" + std::to_string(i % 50) + "/f" + std::to_string(i)),
                               block);
  }
  // Both sum files lie beside the d* folders and their names start with s, so find d* never hashes
  // them.
  const std::string sums = dir / "sums.txt";
  const std::string sha256Sums = dir / "sha256sums.txt";
  const auto baselineWith = [&](const std::string& tool, const std::string& out) {
    return "cd '" + dir.Path() + "' && find d* -type f -print0 | xargs -0 -P " +
           std::to_string(platform::CpuCount()) + " -n 32 " + tool + " > " + out;
  };
  const std::string baseline = baselineWith("md5sum", sums);
  const std::string sha256Baseline = baselineWith("sha256sum", sha256Sums);
  bench::TimeShell(baseline);  // warms the page cache for both
  bench::TimeShell(sha256Baseline);

  // The output of md5sum's warm-up run becomes the list to verify; reading it with >> works
  // because the paths hold no spaces.
  std::vector<engine::File> list;
  std::ifstream in(sums);
  std::string hash, path;
  while (in >> hash >> path)
    list.emplace_back(false, false, platform::Utf8ToUtf16(path), hash, 1, 1);

  Verifier verifier(dir.Path());
  double ours = 1e9, theirs = 1e9;
  // The two sides take turns and each keeps its fastest round, which leaves out rounds slowed by
  // other work; 1e9 is just a start that a real time beats.
  for (int round = 0; round < 3; ++round) {
    theirs = std::min(theirs, bench::TimeShell(baseline));
    ours = std::min(ours, verifier.Verify(list, false));
  }
  // The size is given in MiB but reported in MB: 2048 becomes 2147.48.
  const double mb = megabytes * 1.048576;
  bench::PrintRatio("full verification, " + std::to_string(files) + " files (MB/s)", mb / ours,
                    mb / theirs, "MB/s", ">= 1.0x");

  // The same files, their entries with SHA-256 beside the MD5: only the SHA-256 is computed.
  std::map<std::string, engine::Sha256Digest> sha256Of;
  std::ifstream sha256In(sha256Sums);
  while (sha256In >> hash >> path) sha256Of[path] = engine::ParseSha256Hex(hash).value();
  std::vector<engine::File> sha256List = list;
  // at() throws for a path that sha256sum did not list, so no entry can go on with its MD5 alone.
  for (engine::File& entry : sha256List)
    entry.sha256 = sha256Of.at(platform::Utf16ToUtf8(entry.path));
  double oursSha256 = 1e9, md5sum = 1e9, sha256sum = 1e9;
  for (int round = 0; round < 3; ++round) {
    md5sum = std::min(md5sum, bench::TimeShell(baseline));
    sha256sum = std::min(sha256sum, bench::TimeShell(sha256Baseline));
    oursSha256 = std::min(oursSha256, verifier.Verify(sha256List, false));
  }
  bench::PrintRatio("full verification by SHA-256 vs sha256sum", mb / oursSha256, mb / sha256sum,
                    "MB/s", "report");
  bench::PrintRatio("full verification by SHA-256 vs md5sum", mb / oursSha256, mb / md5sum, "MB/s",
                    "report");
  // Here ours still holds the best MD5 round from the first loop.
  bench::PrintRatio("full verification by SHA-256 vs by MD5", mb / oursSha256, mb / ours, "MB/s",
                    "report");
}

void QuickMode(int count) {
  ScratchDir dir;
  std::vector<engine::File> list;
  std::vector<std::string> paths;
  // i = 1234 becomes d234/f1234; the default 100,000 files spread over 1000 folders of 100.
  for (int i = 0; i < count; ++i) {
    const std::string path = "d" + std::to_string(i % 1000) + "/f" + std::to_string(i);
    testing_support::WriteFile(dir / path, "x");
    paths.push_back(dir / path);
    // The digest isn't that of "x", so Verify passes only as long as quick mode doesn't compare
    // contents.
    list.emplace_back(false, false, platform::Utf8ToUtf16(path), "0123456789abcdef0123456789abcdef",
                      1, 1);
  }
  std::sort(list.begin(), list.end(), engine::FilePathLess);
  auto statAll = [&] {
    bench::Stopwatch watch;
    struct stat info;
    int found = 0;
    for (const std::string& path : paths) found += ::stat(path.c_str(), &info) == 0;
    if (found != count) std::exit(1);
    return watch.Seconds();
  };
  Verifier verifier(dir.Path());
  double ours = 1e9, theirs = 1e9;
  for (int round = 0; round < 5; ++round) {
    theirs = std::min(theirs, statAll());
    ours = std::min(ours, verifier.Verify(list, true));
  }
  // These are times, not speeds, so a lower ratio is better here.
  bench::PrintRatio("quick verification, " + std::to_string(count) + " files (ms)", ours * 1000,
                    theirs * 1000, "ms", "<= 2x");
}

}  // namespace

int main(int argc, char** argv) {
  platform::BindMainThread();
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int files = argc > 2 ? std::atoi(argv[2]) : 100'000;
  std::printf("%u cores\n", platform::CpuCount());
  FullMode(megabytes);
  QuickMode(files);
}
