#pragma once
// A streaming reader of a "multipart/byteranges" body: fed the body in chunks as they arrive,
// split anywhere, it reports each section's (body part's) Content-Range and then exactly that
// many bytes of it. A section's length comes from its Content-Range, so nothing is buffered but
// a section's header, which has a cap. Pure: it knows nothing of the request the body answers.
//
//   [CRLF] --BOUNDARY CRLF            a part: its header lines, an empty line,
//   Content-Range: bytes 0-3/10 CRLF  then LAST-FIRST+1 bytes
//   CRLF
//   abcd CRLF --BOUNDARY-- [CRLF]     the closing delimiter; a short epilogue may follow
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/range_request.h"

namespace engine {

// The longest part header (its delimiter line's rest and its header lines) and the longest
// epilogue accepted; anything longer fails the body.
inline constexpr std::size_t kMaxSectionHeaderBytes = 4096;
// The longest boundary a Content-Type may give.
inline constexpr std::size_t kMaxBoundaryLength = 70;

// The boundary of a "multipart/byteranges; boundary=..." Content-Type value (quoted or not,
// any case); nothing for another media type or a missing, empty or overlong boundary.
[[nodiscard]] std::optional<std::string> ByteRangesBoundary(std::string_view contentType);

class ByteRangesParser {
 public:
  // A part begins; false refuses it and fails the body.
  using SectionStart = std::function<bool(const ContentRange& range)>;
  // The next bytes of the current part, in order; false fails the body.
  using SectionData = std::function<bool(const char* data, std::size_t size)>;

  ByteRangesParser(std::string_view boundary, SectionStart sectionStart, SectionData sectionData);

  // Reads the next bytes of the body. False once the body is malformed or a callback refused
  // (and for every call after); no callback runs after that.
  [[nodiscard]] bool Feed(std::string_view bytes);
  // The closing delimiter has been read: the body may end here.
  [[nodiscard]] bool Complete() const { return state_ == State::kEpilogue; }

 private:
  enum class State {
    kDelimiter,       // matching delimiter_ from matched_ on
    kAfterDelimiter,  // the byte after a delimiter: "-" closes, anything else begins a header
    kClosing,         // the second "-" of the closing delimiter
    kHeader,          // collecting header_ up to its empty line
    kData,            // remaining_ bytes of the part
    kEpilogue,        // after the closing delimiter
    kFailed,
  };

  bool Fail();
  bool EndHeader();

  std::string delimiter_;  // CRLF "--" boundary
  SectionStart sectionStart_;
  SectionData sectionData_;
  State state_ = State::kDelimiter;
  std::size_t matched_ = 0;
  bool opening_ = true;  // nothing read yet
  std::string header_;
  std::uint64_t remaining_ = 0;
  std::size_t epilogue_ = 0;
};

}  // namespace engine
