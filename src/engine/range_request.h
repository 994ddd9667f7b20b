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

// True when `text` begins with `lowerPrefix` (lower case), whatever the case of its letters: how
// header names and media types compare.
[[nodiscard]] bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix);

// `text` without the spaces and tabs around it and the line end (CR, LF) after it.
[[nodiscard]] std::string_view TrimmedBlanks(std::string_view text);
// The status code of a status line ("HTTP/1.1 206 Partial Content"), 0 when it has none;
// nothing for any other header line.
[[nodiscard]] std::optional<long> StatusLineCode(std::string_view headerLine);

// The request header that asks for everything from `start` on.
[[nodiscard]] std::string RangeHeaderFrom(std::uint64_t start);
// The first byte of a "Content-Range: bytes FIRST-LAST/TOTAL" header line (any case, blanks
// allowed); nothing for any other line.
[[nodiscard]] std::optional<std::uint64_t> ContentRangeStart(std::string_view headerLine);
// "Content-Range: bytes FIRST-LAST/TOTAL" in full; TOTAL may be "*" (unknown).
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;              // inclusive, never below first
  std::optional<std::uint64_t> total;  // above last where known
  bool operator==(const ContentRange&) const = default;
};
// The value of a Content-Range header ("bytes 0-9/100", blanks allowed around it); nothing
// for a malformed one, for LAST below FIRST, or for a TOTAL that LAST does not fit in.
[[nodiscard]] std::optional<ContentRange> ParseContentRange(std::string_view value);
// True when `answer` is the rest of the file from `start` on.
[[nodiscard]] bool AnswersRangeFrom(const RangeAnswer& answer, std::uint64_t start);

// A big file's kept output while its request for the rest is under way: the bytes of the
// stream the output stands for, and the answer its header callback fills, judged at the body's
// first chunk.
class RangeResume {
 public:
  enum class [[nodiscard]] Verdict{
      kNone,       // no request for the rest is waiting for its answer
      kRest,       // the rest from the asked byte: it goes on with the kept output
      kWholeFile,  // the whole file (200): it replaces the kept output
      kRefused,    // anything else: the kept output is dropped, a plain request must follow
  };

  // A new big file: nothing kept, nothing asked.
  void Reset() { *this = RangeResume(); }
  // The kept output stands for the stream's bytes before `start`, which the request asks from.
  void Keep(std::uint64_t start) { kept_ = start; }
  // The request for the rest is under way; `answer` lives until its body has ended.
  void Expect(const RangeAnswer& answer) { answer_ = &answer; }
  // The body ended: its answer is no longer read.
  void EndBody() { answer_ = nullptr; }
  // At the body's first chunk. Anything but kRest drops the kept bytes (keptBytes() is 0 after).
  [[nodiscard]] Verdict Settle();

  // The stream's bytes the kept output stands for.
  [[nodiscard]] std::uint64_t keptBytes() const { return kept_; }
  // The last answer was kRefused.
  [[nodiscard]] bool refused() const { return refused_; }

 private:
  std::uint64_t kept_ = 0;
  const RangeAnswer* answer_ = nullptr;
  bool refused_ = false;
};

// libcurl's header callback; `context` is the RangeAnswer to fill.
std::size_t ReadRangeHeader(char* data, std::size_t size, std::size_t count, void* context);

}  // namespace engine
