#include "engine/range_request.h"

#include <cctype>
#include <utility>

namespace engine {
namespace {

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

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

std::string RangeHeaderFrom(std::uint64_t start) {
  return "Range: bytes=" + std::to_string(start) + "-";
}

std::optional<std::uint64_t> ContentRangeStart(std::string_view line) {
  if (!StartsWithNoCase(line, "content-range:")) return std::nullopt;
  line.remove_prefix(14);
  SkipBlanks(line);
  if (!StartsWithNoCase(line, "bytes")) return std::nullopt;
  line.remove_prefix(5);
  SkipBlanks(line);
  const auto first = TakeNumber(line);
  if (!first || line.empty() || line.front() != '-') return std::nullopt;
  line.remove_prefix(1);
  const auto last = TakeNumber(line);
  if (!last || *last < *first) return std::nullopt;
  return first;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  SkipBlanks(value);
  if (!StartsWithNoCase(value, "bytes")) return std::nullopt;
  value.remove_prefix(5);
  SkipBlanks(value);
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
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  SkipBlanks(value);
  if (!value.empty()) return std::nullopt;
  return range;
}

bool AnswersRangeFrom(const RangeAnswer& answer, std::uint64_t start) {
  return answer.status == 206 && answer.start == start;
}

std::size_t ReadRangeHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& answer = *static_cast<RangeAnswer*>(context);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue): what came before does not count.
    answer = RangeAnswer{};
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos) {
      std::string_view code = line.substr(blank + 1);
      if (const auto status = TakeNumber(code)) answer.status = static_cast<long>(*status);
    }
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
