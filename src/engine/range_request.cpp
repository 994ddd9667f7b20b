#include "engine/range_request.h"

#include <cctype>
#include <utility>

namespace engine {
namespace {

// Leading decimal digits as a number; nothing when there are none or they overflow.
std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
  return true;
}

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

std::optional<long> StatusLineCode(std::string_view headerLine) {
  if (!headerLine.starts_with("HTTP/")) return std::nullopt;
  long status = 0;
  const std::size_t blank = headerLine.find(' ');
  if (blank == std::string_view::npos) return status;
  for (std::size_t i = blank + 1; i < headerLine.size() && i < blank + 4; ++i) {
    if (headerLine[i] < '0' || headerLine[i] > '9') break;
    status = status * 10 + (headerLine[i] - '0');
  }
  return status;
}

std::string RangeHeaderFrom(std::uint64_t start) {
  return "Range: bytes=" + std::to_string(start) + "-";
}

std::optional<std::uint64_t> ContentRangeStart(std::string_view line) {
  if (!StartsWithNoCase(line, "content-range:")) return std::nullopt;
  line = TrimmedBlanks(line.substr(14));
  if (!StartsWithNoCase(line, "bytes")) return std::nullopt;
  line = TrimmedBlanks(line.substr(5));
  const auto first = TakeNumber(line);
  if (!first || line.empty() || line.front() != '-') return std::nullopt;
  line.remove_prefix(1);
  const auto last = TakeNumber(line);
  if (!last || *last < *first) return std::nullopt;
  return first;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = TrimmedBlanks(value);
  if (!StartsWithNoCase(value, "bytes")) return std::nullopt;
  value = TrimmedBlanks(value.substr(5));
  ContentRange range;
  const auto first = TakeNumber(value);
  if (!first || value.empty() || value.front() != '-') return std::nullopt;
  value.remove_prefix(1);
  const auto last = TakeNumber(value);
  if (!last || *last < *first || value.empty() || value.front() != '/') return std::nullopt;
  value.remove_prefix(1);
  range.first = *first;
  range.last = *last;
  if (!value.empty() && value.front() == '*') {
    value.remove_prefix(1);
  } else {
    range.total = TakeNumber(value);
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  if (!value.empty()) return std::nullopt;
  return range;
}

bool AnswersRangeFrom(const RangeAnswer& answer, std::uint64_t start) {
  return answer.status == 206 && answer.start == start;
}

std::size_t ReadRangeHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& answer = *static_cast<RangeAnswer*>(context);
  const std::string_view line(data, size * count);
  if (const std::optional<long> status = StatusLineCode(line)) {
    // A new response (after a redirect or a 100 Continue): what came before does not count.
    answer = RangeAnswer{.status = *status};
  } else if (const auto start = ContentRangeStart(line)) {
    answer.start = start;
  }
  return size * count;
}

RangeResume::Verdict RangeResume::Settle() {
  if (!answer_) return Verdict::kNone;
  const RangeAnswer answer = *std::exchange(answer_, nullptr);
  if (AnswersRangeFrom(answer, kept_)) return Verdict::kRest;
  kept_ = 0;
  refused_ = answer.status != 200;
  return refused_ ? Verdict::kRefused : Verdict::kWholeFile;
}

}  // namespace engine
