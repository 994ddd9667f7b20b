/*
 * Replaces pread for the whole program and delays it for files whose path ends with a chosen
 * suffix. A SlowReads object fills the shared settings and raises a flag; each pread tests the
 * flag, then the path, and sleeps before the real read.
 */
#include "slow_reads.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// Set before `active` is raised and read only while it is.
std::string slowedSuffix;
std::chrono::milliseconds slowedDelay{0};
// Raised with release and read with acquire, so a thread that sees it true also sees the suffix
// and delay.
std::atomic<bool> active{false};
std::atomic<int> slowed{0};

bool IsSlowed(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating zero, so the path is taken by its returned length.
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  return length > 0 &&
         std::string_view(path, static_cast<std::size_t>(length)).ends_with(slowedSuffix);
}

}  // namespace

SlowReads::SlowReads(std::string pathSuffix, std::chrono::milliseconds perRead) {
  if (active.load()) throw std::logic_error("one SlowReads at a time");
  slowedSuffix = std::move(pathSuffix);
  slowedDelay = perRead;
  slowed = 0;
  active.store(true, std::memory_order_release);
}

SlowReads::~SlowReads() {
  active.store(false, std::memory_order_release);
}

int SlowReads::count() const {
  return slowed.load();
}

}  // namespace testing_support

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  // RTLD_NEXT finds the next pread after this one, the C library's; a plain call would recurse.
  static const auto real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
  if (testing_support::active.load(std::memory_order_acquire) && testing_support::IsSlowed(fd)) {
    ++testing_support::slowed;
    std::this_thread::sleep_for(testing_support::slowedDelay);
  }
  return real(fd, buffer, size, offset);
}
