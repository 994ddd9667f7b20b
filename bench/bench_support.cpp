/*
 * Times shell commands by wall clock and prints results beside their baselines; a command that
 * fails ends the whole benchmark.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

double TimeShell(const std::string& command) {
  Stopwatch watch;
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "baseline failed: %s\n", command.c_str());
    std::exit(1);
  }
  return watch.Seconds();
}

void PrintRatio(const std::string& what, double ours, double baseline, const std::string& unit,
                const std::string& target) {
  // The ratio is ours over baseline: for speeds more is better, for times less.
  std::printf("%-44s ours %10.2f %-5s baseline %10.2f %-5s ratio %6.2fx  (target %s)\n",
              what.c_str(), ours, unit.c_str(), baseline, unit.c_str(), ours / baseline,
              target.c_str());
  std::fflush(stdout);
}

}  // namespace bench
