/*
 * Works as a state machine: Feed consumes its chunk through the current state and keeps what it
 * has matched, collected or still expects in members, so a chunk may end at any byte. A delimiter
 * leads either to the closing dash or to a header; EndHeader takes the part's length from that
 * header, announces the range and enters the data state, which returns to the delimiter once the
 * count runs out. A mismatch or a refusing callback goes through Fail, and no state leads out of
 * that.
 */
#include "engine/byteranges_parser.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace engine {
namespace {

// Characters RFC 2046 allows in a boundary (a space only inside, never last).
bool IsBoundaryCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> ByteRangesBoundary(std::string_view contentType) {
  std::size_t semicolon = contentType.find(';');
  const std::string_view mediaType = TrimmedBlanks(contentType.substr(0, semicolon));
  // The size check rejects a longer type that merely starts with this name, which is 20 characters
  // long.
  if (mediaType.size() != 20 || !StartsWithNoCase(mediaType, "multipart/byteranges"))
    return std::nullopt;
  std::optional<std::string> boundary;
  while (semicolon != std::string_view::npos) {
    contentType.remove_prefix(semicolon + 1);
    semicolon = contentType.find(';');
    const std::string_view parameter = TrimmedBlanks(contentType.substr(0, semicolon));
    // `semicolon` has already moved on to the next parameter, so skipping this one still advances
    // the loop.
    if (!StartsWithNoCase(parameter, "boundary=")) continue;
    std::string_view value = parameter.substr(9);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // A second boundary makes the first one doubtful.
    if (boundary || value.empty() || value.size() > kMaxBoundaryLength || value.back() == ' ' ||
        !std::all_of(value.begin(), value.end(), IsBoundaryCharacter))
      return std::nullopt;
    boundary = std::string(value);
  }
  return boundary;
}

ByteRangesParser::ByteRangesParser(std::string_view boundary, SectionStart sectionStart,
                                   SectionData sectionData)
    : delimiter_("\r\n--" + std::string(boundary)),
      sectionStart_(std::move(sectionStart)),
      sectionData_(std::move(sectionData)) {}

bool ByteRangesParser::Fail() {
  state_ = State::kFailed;
  header_.clear();
  return false;
}

bool ByteRangesParser::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    switch (state_) {
      case State::kFailed:
        return false;
      case State::kDelimiter: {
        // The body may begin with the delimiter itself, without the line break before it.
        if (opening_ && bytes.front() != '\r') matched_ = 2;
        opening_ = false;
        const std::size_t n = std::min(bytes.size(), delimiter_.size() - matched_);
        // Only as much of the delimiter as this chunk can cover is compared; `matched_` carries
        // the progress over to the next call.
        if (bytes.substr(0, n) != std::string_view(delimiter_).substr(matched_, n)) return Fail();
        matched_ += n;
        bytes.remove_prefix(n);
        if (matched_ == delimiter_.size()) state_ = State::kAfterDelimiter;
        break;
      }
      case State::kAfterDelimiter:
        if (bytes.front() == '-') {
          state_ = State::kClosing;
          bytes.remove_prefix(1);
        } else {
          // The byte stays unconsumed: it belongs to the delimiter line's rest, which EndHeader
          // expects as the first line of `header_`.
          state_ = State::kHeader;
        }
        break;
      case State::kClosing:
        if (bytes.front() != '-') return Fail();
        state_ = State::kEpilogue;
        bytes.remove_prefix(1);
        break;
      case State::kHeader: {
        // Byte by byte: a header is a few hundred bytes, and the empty line may come split.
        const char c = bytes.front();
        bytes.remove_prefix(1);
        if (header_.size() == kMaxSectionHeaderBytes) return Fail();
        header_ += c;
        if (c == '\n' && (header_.ends_with("\n\n") || header_.ends_with("\n\r\n")) && !EndHeader())
          return Fail();
        break;
      }
      case State::kData: {
        // The minimum is taken in 64 bits, so a large remainder is not cut before the comparison
        // where size_t is narrower.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
        if (!sectionData_(bytes.data(), n)) return Fail();
        remaining_ -= n;
        bytes.remove_prefix(n);
        if (remaining_ == 0) {
          state_ = State::kDelimiter;
          matched_ = 0;
        }
        break;
      }
      case State::kEpilogue:
        epilogue_ += bytes.size();
        if (epilogue_ > kMaxSectionHeaderBytes) return Fail();
        bytes = {};
        break;
    }
  }
  // An empty chunk skips the loop, so an earlier failure has to be reported here too.
  return state_ != State::kFailed;
}

bool ByteRangesParser::EndHeader() {
  std::string_view rest = header_;
  std::optional<ContentRange> range;
  bool firstLine = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = TrimmedBlanks(rest.substr(0, end));
    // `end` is always a real position here: Feed calls this only when `header_` ends in a line
    // feed.
    rest.remove_prefix(end + 1);
    if (firstLine) {
      // The delimiter line's rest: blanks only.
      firstLine = false;
      if (!line.empty()) return false;
      continue;
    }
    if (!StartsWithNoCase(line, "content-range:")) continue;
    // Two ranges for one part: which one the bytes are is anybody's guess.
    if (range) return false;
    range = ParseContentRange(line.substr(14));
    if (!range) return false;
  }
  // The next part's header is collected into the same string, so it must start empty.
  header_.clear();
  // Every byte of the file's range must be countable: a part of 2^64 bytes is not.
  if (!range || range->last - range->first == UINT64_MAX) return false;
  if (!sectionStart_(*range)) return false;
  // Both ends are inclusive: bytes 0-3 give 3 - 0 + 1 = 4.
  remaining_ = range->last - range->first + 1;
  state_ = State::kData;
  return true;
}

}  // namespace engine
