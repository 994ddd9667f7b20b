#pragma once
// libcurl's frames are not made for exceptions: a callback's body runs inside the guard of its
// context, which keeps an escaping exception and aborts the transfer; HttpTransfer::Perform
// rethrows it once libcurl has returned.
#include <cstddef>
#include <exception>
#include <utility>

namespace engine {

class CallbackGuard {
 public:
  // Runs `body` (returning the byte count libcurl expects); 0 after keeping an exception.
  template <typename Body>
  std::size_t Run(Body body) {
    try {
      return body();
    } catch (...) {
      error_ = std::current_exception();
      return 0;
    }
  }
  // Rethrows and forgets the kept exception, if any.
  void RethrowKept() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::exception_ptr error_;
};

}  // namespace engine
