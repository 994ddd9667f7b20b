#pragma once
// The exception family that the update stages and window creation raise and that the thread
// guard and the application's exception box show. Other exception kinds are not this family.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A text that is not a number of the expected form ("'%s' is not a valid integer value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be created ("Cannot create file "%s". %s").
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A failure that cannot happen in a working installation; the message names the expression
// and the source unit.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

[[noreturn]] void ThrowAssertion(const char* expression, const char* unit);

}  // namespace platform

// Checks a library call that only fails when the installation is broken.
#define PLATFORM_CHECK(expr, unit)                        \
  do {                                                    \
    if (!(expr)) ::platform::ThrowAssertion(#expr, unit); \
  } while (0)
