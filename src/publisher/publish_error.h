#pragma once
// The one error kind of the publisher: a refusal or failure whose message says what is wrong
// and where. Raised by the library, caught once in `publish`'s main.
#include <stdexcept>
#include <string>

namespace publisher {

class PublishError : public std::runtime_error {
 public:
  explicit PublishError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace publisher
