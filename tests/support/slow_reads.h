#pragma once
// Reads of one file made slow, as a busy or failing disk makes them: while a SlowReads lives,
// every pread of a file whose path ends with its suffix waits first. The test program's own
// pread stands in for the C library's (for every caller in the program).
#include <chrono>
#include <string>

namespace testing_support {

class SlowReads {
 public:
  SlowReads(std::string pathSuffix, std::chrono::milliseconds perRead);
  ~SlowReads();
  SlowReads(const SlowReads&) = delete;
  SlowReads& operator=(const SlowReads&) = delete;

  // The reads slowed so far.
  [[nodiscard]] int count() const;
};

}  // namespace testing_support
