#pragma once
// The answer to a request for the rest of a file from a byte on ("Range: bytes=N-"): a server
// that honours it answers 206 with a Content-Range that starts at N; one that ignores it sends
// the whole file with 200.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct RangeAnswer {
  long status = 0;                     // of the last status line (a redirect's is replaced)
  std::optional<std::uint64_t> start;  // the first byte Content-Range names
};

// The request header that asks for everything from `start` on.
[[nodiscard]] std::string RangeHeaderFrom(std::uint64_t start);
// The first byte of a "Content-Range: bytes FIRST-LAST/TOTAL" header line (any case, blanks
// allowed); nothing for any other line.
[[nodiscard]] std::optional<std::uint64_t> ContentRangeStart(std::string_view headerLine);
// True when `answer` is the rest of the file from `start` on.
[[nodiscard]] bool AnswersRangeFrom(const RangeAnswer& answer, std::uint64_t start);

// libcurl's header callback; `answer` is the RangeAnswer to fill.
std::size_t ReadRangeHeader(char* data, std::size_t size, std::size_t count, void* answer);

}  // namespace engine
