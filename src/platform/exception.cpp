/*
 * Builds the assertion message, such as "Assertion failed: handle (unit)", and throws it.
 */
#include "platform/exception.h"

namespace platform {

void ThrowAssertion(const char* expression, const char* unit) {
  throw EAssertionFailed(std::string("Assertion failed: ") + expression + " (" + unit + ")");
}

}  // namespace platform
