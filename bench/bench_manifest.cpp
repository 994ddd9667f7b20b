// Reading a manifest of 100,000 entries: parse and order by path (target: 150 ms or less).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "engine/manifest.h"
#include "platform/main_thread.h"

namespace {

// The generator has a fixed seed, so each run parses the same text and timings can be compared.
std::string LargeManifest(int entries) {
  std::mt19937 random(1);
  std::string xml = "<?xml version=\"1.0\"?>\n<files>\n";
  char line[256];
  for (int i = 0; i < entries; ++i) {
    // Paths in shuffled order, folders of 100 files, mixed case.
    const unsigned n = random();
    // With n = 123456 the path is Data\Folder456\Sub24\File_0001E240.pak and the size 24456. The
    // longest possible line is about 140 characters, so the 256-byte buffer never cuts an entry
    // short.
    std::snprintf(
        line, sizeof line,
        "  <normal path=\"Data\\Folder%03u\\Sub%02u\\File_%08X.pak\" "
        "hash=\"0123456789abcdef0123456789ABCDEF\" size=\"%u\" timestamp=\"1D9F0A%08X\"/>\n",
        n % 1000, n % 37, n, 1000 + n % 100000, n);
    xml += line;
  }
  return xml + "</files>\n";
}

void ParseAndOrder(benchmark::State& state) {
  platform::BindMainThread();
  // Built once before the loop, so its cost stays out of the timing.
  const std::string xml = LargeManifest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const engine::ManifestResult read = engine::ParseManifest(xml);
    if (!read) state.SkipWithError("refused");
    benchmark::DoNotOptimize(read.entries.data());
  }
  state.counters["entries"] = static_cast<double>(state.range(0));
  state.counters["MB"] = static_cast<double>(xml.size()) / 1e6;
}

BENCHMARK(ParseAndOrder)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
