// Fetching byte ranges of one file: the multipart reader fed any split of a body, then real
// transfers through libcurl against servers on 127.0.0.1 that honour, ignore or garble ranges.
#include "engine/range_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/byteranges_parser.h"
#include "engine/range_request.h"
#include "test_support.h"
#ifndef _WIN32
#include "update_server.h"
#endif

namespace engine {
namespace {

// The unit matches in either case, and blanks around the value or a line end do no harm. Positions
// are inclusive and start at 0, so 0-100 does not fit in 100 bytes, whose last position is 99. A
// total of * is valid and leaves the total empty, while a number too large for 64 bits must be
// refused, not wrapped.
TEST(ContentRange, ValuesAndMalformedOnes) {
  struct Case {
    const char* value;
    std::optional<ContentRange> expected;
  } cases[] = {
      {"bytes 0-9/100", ContentRange{0, 9, 100}},
      {" BYTES  5-5/6\r\n", ContentRange{5, 5, 6}},
      {"bytes 0-9/*", ContentRange{0, 9, std::nullopt}},
      {"bytes 9-0/100", std::nullopt},
      {"bytes 0-100/100", std::nullopt},
      {"bytes 0-9", std::nullopt},
      {"bytes */100", std::nullopt},
      {"items 0-9/100", std::nullopt},
      {"bytes 0-9/100 and more", std::nullopt},
      {"bytes 0-99999999999999999999/*", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseContentRange(c.value), c.expected) << c.value;
}

// A boundary may have exactly kMaxBoundaryLength characters and not one more. Quotes allow a blank
// inside the boundary but not at its end, and two boundary parameters are refused instead of one
// being chosen.
TEST(ByteRangesBoundary, FromContentType) {
  const std::string longest(kMaxBoundaryLength, 'b');
  struct Case {
    std::string contentType;
    std::optional<std::string> expected;
  } cases[] = {
      {"multipart/byteranges; boundary=THIS_STRING_SEPARATES", "THIS_STRING_SEPARATES"},
      {"Multipart/ByteRanges;boundary=\"a b\"", "a b"},
      {"multipart/byteranges; charset=x; boundary=abc", "abc"},
      {"multipart/byteranges; boundary=" + longest, longest},
      {"multipart/byteranges; boundary=" + longest + "b", std::nullopt},
      {"multipart/byteranges", std::nullopt},
      {"multipart/byteranges; boundary=", std::nullopt},
      {"multipart/byteranges; boundary=a; boundary=b", std::nullopt},
      {"multipart/byteranges; boundary=a\"b", std::nullopt},
      {"multipart/byteranges; boundary=\"ab \"", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"multipart/byterangesx; boundary=abc", std::nullopt},
      {"text/plain", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ByteRangesBoundary(c.contentType), c.expected) << c.contentType;
}

// What a parser reported for a body fed in the given pieces: each part as "[FIRST-LAST/TOTAL]"
// followed by its bytes.
struct Parsed {
  // Goes false with the first refused piece and stays so.
  bool accepted = true;
  bool complete = false;
  std::string events;
  bool operator==(const Parsed&) const = default;
};

// Writes ranges and data into one string, so that their order is compared too. However the data is
// cut into callbacks, the string comes out the same, which lets different splits of a body be
// compared directly.
Parsed Parse(const std::vector<std::string_view>& pieces) {
  Parsed parsed;
  ByteRangesParser parser(
      "B",
      [&](const ContentRange& range) {
        parsed.events += "[" + std::to_string(range.first) + "-" + std::to_string(range.last) +
                         "/" + (range.total ? std::to_string(*range.total) : "*") + "]";
        return true;
      },
      [&](const char* data, std::size_t size) {
        parsed.events.append(data, size);
        return true;
      });
  // Feed stands before the && so that it also runs after a refusal. With the operands swapped,
  // later pieces would be skipped and a parser that went on reporting after an error would go
  // unnoticed.
  for (std::string_view piece : pieces) parsed.accepted = parser.Feed(piece) && parsed.accepted;
  parsed.complete = parser.Complete();
  return parsed;
}

// An expected value of {false} leaves the other members at their defaults: not complete, and no
// events reported before the refusal.
struct ParserCase {
  const char* name;
  std::string body;
  Parsed expected;
};

// A part's length comes from its Content-Range, not from a search for the delimiter. So 0-6 takes
// the seven bytes of "\r\n--B--" as data, and 0-3 over "ab" swallows the line break as well,
// reporting four bytes before the delimiter is missed. The range 0-18446744073709551615 has ends
// that fit in 64 bits, but its size, last - first + 1, would wrap to 0.
std::vector<ParserCase> ParserCases() {
  const std::string range = "Content-Range: bytes ";
  return {
      {"two parts",
       "--B\r\nContent-Type: application/x-bzip2\r\n" + range + "0-2/10\r\n\r\nabc\r\n--B\r\n" +
           range + "5-6/10\r\n\r\nfg\r\n--B--\r\n",
       {true, true, "[0-2/10]abc[5-6/10]fg"}},
      {"a line break before the first delimiter, blanks after it, bare line feeds",
       "\r\n--B  \ncontent-range:bytes 0-0/*\n\nx\r\n--B--",
       {true, true, "[0-0/*]x"}},
      {"part bytes that look like a delimiter",
       "--B\r\n" + range + "0-6/10\r\n\r\n\r\n--B--\r\n--B--",
       {true, true, "[0-6/10]\r\n--B--"}},
      {"a short epilogue",
       "--B\r\n" + range + "0-0/1\r\n\r\nx\r\n--B--\r\nbye\r\n",
       {true, true, "[0-0/1]x"}},
      {"no closing delimiter", "--B\r\n" + range + "0-1/10\r\n\r\nab", {true, false, "[0-1/10]ab"}},
      {"an empty body", "", {true, false, ""}},
      {"a part shorter than its range",
       "--B\r\n" + range + "0-3/10\r\n\r\nab\r\n--B--\r\n",
       {false, false, "[0-3/10]ab\r\n"}},
      {"a part longer than its range",
       "--B\r\n" + range + "0-1/10\r\n\r\nabc\r\n--B--\r\n",
       {false, false, "[0-1/10]ab"}},
      {"a part without Content-Range", "--B\r\nContent-Type: x\r\n\r\nab\r\n--B--", {false}},
      {"a part with two Content-Range lines",
       "--B\r\n" + range + "0-1/10\r\n" + range + "0-1/10\r\n\r\nab\r\n--B--",
       {false}},
      {"a malformed Content-Range", "--B\r\n" + range + "5-2/10\r\n\r\nab\r\n--B--", {false}},
      {"a part of 2^64 bytes", "--B\r\n" + range + "0-18446744073709551615/*\r\n\r\nab", {false}},
      {"another boundary", "--C\r\n" + range + "0-1/10\r\n\r\nab\r\n--C--", {false}},
      {"text after the delimiter", "--Bx\r\n" + range + "0-1/10\r\n\r\nab\r\n--B--", {false}},
      {"preamble text", "hello\r\n--B\r\n" + range + "0-1/10\r\n\r\nab\r\n--B--", {false}},
      {"a header beyond its cap",
       "--B\r\nX: " + std::string(kMaxSectionHeaderBytes, 'a') + "\r\n" + range +
           "0-1/10\r\n\r\nab\r\n--B--",
       {false}},
      {"an epilogue beyond its cap",
       "--B\r\n" + range + "0-0/1\r\n\r\nx\r\n--B--" + std::string(kMaxSectionHeaderBytes + 1, 'z'),
       {false, false, "[0-0/1]x"}},
  };
}

TEST(ByteRangesParser, ReadsSectionsAndRefusesMalformedBodies) {
  for (const ParserCase& c : ParserCases()) EXPECT_EQ(Parse({c.body}), c.expected) << c.name;
}

// The splits at 0 and at the body's full size each feed an empty piece, so an empty Feed must
// change nothing. Refused bodies are included: they must fail with the same events wherever the
// cut falls.
TEST(ByteRangesParser, AnySplitReadsTheSame) {
  for (const ParserCase& c : ParserCases()) {
    const std::string_view body = c.body;
    const Parsed whole = Parse({body});
    for (std::size_t at = 0; at <= body.size(); ++at)
      ASSERT_EQ(Parse({body.substr(0, at), body.substr(at)}), whole) << c.name << " at " << at;
    // These views point into c.body, which lives until the loop over the cases ends.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(body.substr(i, 1));
    EXPECT_EQ(Parse(bytes), whole) << c.name << " byte by byte";
  }
}

// The range callback returns false for the second part. That must fail the Feed in progress, keep
// the byte "b" from the data callback and make the next Feed fail too, although the closing
// delimiter it brings would be well formed.
TEST(ByteRangesParser, ARefusedSectionEndsTheBody) {
  int parts = 0;
  std::string data;
  ByteRangesParser parser(
      "B", [&](const ContentRange&) { return ++parts == 1; },
      [&](const char* bytes, std::size_t size) {
        data.append(bytes, size);
        return true;
      });
  EXPECT_FALSE(parser.Feed(
      "--B\r\nContent-Range: bytes 0-0/9\r\n\r\na\r\n--B\r\nContent-Range: bytes 2-2/9\r\n\r\nb"));
  EXPECT_FALSE(parser.Feed("\r\n--B--"));
  EXPECT_EQ(parts, 2);
  EXPECT_EQ(data, "a");
}

#ifndef _WIN32

using testing_support::UpdateServer;

// 1 << 20 is 1,048,576 bytes, which leaves room behind every range asked below; the last one of
// the fixed lists ends at 565535.
std::string FileContent() {
  return testing_support::RandomBytes(1 << 20, 7);
}

// Checks what the sink is given: only asked bytes, each once, in order (a test failure at
// once); whether they are the file's is kept for the end, as a garbled answer may deliver
// some wrong bytes before it fails.
class Recorder {
 public:
  // Content and ranges are kept by reference, so both must outlive the recorder. got_ starts with
  // one empty string for each range.
  Recorder(const std::string& content, const std::vector<ByteRange>& ranges)
      : content_(content), ranges_(ranges), got_(ranges.size()) {}

  [[nodiscard]] RangeSink Sink() {
    // The sink holds a pointer to this recorder, which must stay alive and in place for as long as
    // the sink is used.
    return [this](std::size_t index, std::uint64_t offset, const char* data, std::size_t size) {
      // The index is checked first because got_[index] is read right after it. An offset equal to
      // the bytes already held rules out gaps and repeats. Moving on is allowed only by one range,
      // and only once the current one is full: with ranges 0-9 and 1000-1999, index 1 is accepted
      // at offset 0 after ten bytes for index 0.
      const bool inOrder =
          index < ranges_.size() && index >= next_ && offset == got_[index].size() &&
          (index == next_ || (Complete(next_) && index == next_ + 1 && offset == 0));
      // Empty calls are refused as well as overlong ones: for the range 0-9, three bytes at offset
      // 8 would make 11 where 10 were asked.
      const bool asked =
          inOrder && size > 0 && offset + size <= ranges_[index].last - ranges_[index].first + 1;
      EXPECT_TRUE(asked) << "range " << index << " offset " << offset << " size " << size;
      if (!asked) return false;
      next_ = index;
      got_[index].append(data, size);
      // Compares everything received for the range so far. Once false it stays false, so later
      // correct bytes cannot hide a wrong one.
      rightBytes_ =
          rightBytes_ && got_[index] == content_.substr(ranges_[index].first, got_[index].size());
      calls_++;
      // calls_ is at least 1 here, so a stopAfter of 0 never matches.
      return calls_ != stopAfter;
    };
  }
  [[nodiscard]] bool AllComplete() const {
    for (std::size_t i = 0; i < ranges_.size(); ++i)
      if (!Complete(i)) return false;
    return true;
  }
  [[nodiscard]] bool RightBytes() const { return rightBytes_; }
  [[nodiscard]] std::size_t Bytes() const {
    std::size_t bytes = 0;
    for (const std::string& got : got_) bytes += got.size();
    return bytes;
  }
  std::size_t stopAfter = 0;  // calls after which the sink says stop; 0: never

 private:
  bool Complete(std::size_t i) const {
    // Both ends of a range are inclusive, hence the + 1: the range 70000-70000 is complete with
    // one byte.
    return got_[i].size() == ranges_[i].last - ranges_[i].first + 1;
  }
  const std::string& content_;
  const std::vector<ByteRange>& ranges_;
  std::vector<std::string> got_;
  std::size_t next_ = 0;
  std::size_t calls_ = 0;
  bool rightBytes_ = true;
};

// How a scripted server answers a request with Range.
enum class Answer {
  kHonours,             // cpp-httplib's own answer: one 206, or multipart/byteranges
  kWholeForSeveral,     // the whole file (200) for several ranges; one range honoured
  kIgnoresRange,        // the whole file (200) always
  kJoins,               // one 206 whose Content-Range runs from the first range to the last
  kJoinsAdjacentParts,  // multipart; ranges that touch share one part
  kJoinsFirstParts,     // multipart; the first two ranges in one part, with what lies between
  kShiftedSection,      // multipart; the second part a byte later than asked
  kShortSection,        // multipart; the second part a byte short
  kLongSection,         // multipart; the second part a byte long
  kMissingSection,      // multipart; the last part left out
  kOverlappingSection,  // multipart; the second part begins inside the first
  kReversedSections,    // multipart; the parts in reverse order
  kOtherTotal,          // multipart; the second part names another file size
  kNoBoundary,          // multipart/byteranges without a boundary
  kNotFound,            // 404
  kTrailingBytes,       // one 206 with a byte more than its Content-Range
  kBreaksOff,           // multipart; the connection drops halfway through the answer
};

// The data is kept apart from first and last so that a scripted answer can announce one length and
// send another.
struct Section {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
  std::string data;
};

// The request's ranges as parts of `content`.
std::vector<Section> SectionsAsked(const httplib::Request& request, const std::string& content) {
  std::vector<Section> parts;
  // cpp-httplib stores signed ends and marks an open one with -1, which the casts would turn into
  // a huge number. This relies on requests that name both ends, the form Joined spells out.
  for (const auto& [first, last] : request.ranges) {
    const auto from = static_cast<std::uint64_t>(first);
    const auto to = static_cast<std::uint64_t>(last);
    parts.push_back({from, to, content.size(), content.substr(from, to - from + 1)});
  }
  return parts;
}

// Sends `body` as it stands. cpp-httplib would otherwise cut the answer to a ranged request
// itself and give it its own multipart boundary: it forgets the ranges it parsed (the request
// is the server's own object, handed to the script as const).
void SendAsIs(const httplib::Request& request, httplib::Response& response, int status,
              const std::string& contentType, const std::string& body) {
  const_cast<httplib::Request&>(request).ranges.clear();
  response.status = status;
  response.set_content(body, contentType);
}

// The Content-Range lines are built from the numbers in each section without looking at its data,
// so any mismatch a script has made reaches the client as it is.
void SendMultipart(const httplib::Request& request, httplib::Response& response,
                   const std::vector<Section>& parts) {
  std::string body;
  for (const Section& part : parts)
    body += "--sep\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " +
            std::to_string(part.first) + "-" + std::to_string(part.last) + "/" +
            std::to_string(part.total) + "\r\n\r\n" + part.data + "\r\n";
  SendAsIs(request, response, 206, "multipart/byteranges; boundary=sep", body + "--sep--\r\n");
}

// A server of one file whose answers to ranged requests follow an Answer; it keeps the Range
// header of every request.
class RangeServer {
 public:
  RangeServer(std::string content, Answer answer) : content_(std::move(content)) {
    server_.Put("/big.bin.bz2", content_);
    server_.SetScript([this, answer](const httplib::Request& request, httplib::Response& response) {
      {
        // Requests are handled on the server's side while the test reads the list through
        // Ranges(), so both take the mutex. The block ends before Serve, so the lock is not held
        // while an answer is built.
        std::lock_guard lock(mutex_);
        ranges_.push_back(request.get_header_value("Range"));
      }
      return Serve(answer, request, response);
    });
  }
  [[nodiscard]] std::string Url() const { return server_.Address() + "big.bin.bz2"; }
  [[nodiscard]] std::vector<std::string> Ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
  }

 private:
  // Returns false to leave the answer to the server itself, true once the response has been filled
  // in. Cases that break only alter the sections, which are then sent as multipart at the end; the
  // others send their own answer. Several cases touch parts[1] without a check, so they must be
  // used with at least two ranges.
  bool Serve(Answer answer, const httplib::Request& request, httplib::Response& response) {
    std::vector<Section> parts = SectionsAsked(request, content_);
    switch (answer) {
      case Answer::kHonours:
        return false;
      case Answer::kWholeForSeveral:
        // A single range is honoured, so a client that falls back to one range at a time succeeds
        // with this server.
        if (parts.size() == 1) return false;
        [[fallthrough]];
      case Answer::kIgnoresRange:
        SendAsIs(request, response, 200, "application/octet-stream", content_);
        return true;
      case Answer::kJoins:
      case Answer::kTrailingBytes: {
        // The answer spans everything from the first range to the last, gaps included. For
        // 100-199, 200-200 and 201-5000 that is exactly what was asked; for ranges with gaps it
        // holds bytes nobody wanted.
        const std::uint64_t first = parts.front().first;
        const std::uint64_t last = parts.back().last;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(last) + "/" +
                                                 std::to_string(content_.size()));
        // The Content-Range stays correct for the range; only the body is one byte longer than it
        // says.
        const std::string extra = answer == Answer::kTrailingBytes ? "x" : "";
        SendAsIs(request, response, 206, "application/octet-stream",
                 content_.substr(first, last - first + 1) + extra);
        return true;
      }
      case Answer::kJoinsAdjacentParts:
      case Answer::kJoinsFirstParts:
        for (std::size_t i = 1; i < parts.size();) {
          // With kJoinsAdjacentParts, i stays put after a join, so that the grown part is compared
          // with the next one: 100-199 takes in 200-299 and then 300-300, ending as 100-300, while
          // 0-9 and 5000-5009 remain parts of their own.
          const bool join =
              answer == Answer::kJoinsFirstParts ? i == 1 : parts[i].first == parts[i - 1].last + 1;
          if (!join) {
            ++i;
            continue;
          }
          parts[i - 1].last = parts[i].last;
          parts[i - 1].data =
              content_.substr(parts[i - 1].first, parts[i - 1].last - parts[i - 1].first + 1);
          parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case Answer::kShiftedSection:
        // Both ends move, so the part is consistent in itself: 1000-1999 becomes 1001-2000 with
        // the matching bytes. Only a comparison with the ranges asked can show that it is wrong.
        parts[1].first++;
        parts[1].last++;
        parts[1].data = content_.substr(parts[1].first, parts[1].data.size());
        break;
      case Answer::kShortSection:
        // The header still announces the full length, so the line break after the data is taken
        // for the part's last byte and the delimiter is no longer where it belongs.
        parts[1].data.pop_back();
        break;
      case Answer::kLongSection:
        // The added byte is the file's own next one, so the content looks right and only the
        // length is wrong. It needs a second range that ends before the file does.
        parts[1].data += content_[parts[1].last + 1];
        break;
      case Answer::kMissingSection:
        parts.pop_back();
        break;
      case Answer::kOverlappingSection:
        // The second part starts on the first one's last byte: after 0-9 comes 9-1999, so byte 9
        // would arrive twice.
        parts[1].first = parts[0].last;
        parts[1].data = content_.substr(parts[1].first, parts[1].last - parts[1].first + 1);
        break;
      case Answer::kReversedSections:
        std::reverse(parts.begin(), parts.end());
        break;
      case Answer::kOtherTotal:
        // Ranges and data stay right; the second part merely claims a file of 1,048,577 bytes
        // where the others say 1,048,576.
        parts[1].total++;
        break;
      case Answer::kNoBoundary:
        SendAsIs(request, response, 206, "multipart/byteranges", "--sep\r\n");
        return true;
      case Answer::kNotFound:
        SendAsIs(request, response, 404, "text/html", "<html>Not Found</html>");
        return true;
      case Answer::kBreaksOff: {
        std::string body;
        for (const Section& part : parts)
          body += "--sep\r\nContent-Range: bytes " + std::to_string(part.first) + "-" +
                  std::to_string(part.last) + "/" + std::to_string(part.total) + "\r\n\r\n" +
                  part.data + "\r\n";
        body += "--sep--\r\n";
        // This answer does not go through SendAsIs, so the parsed ranges have to be cleared here
        // to keep cpp-httplib from cutting the body itself.
        const_cast<httplib::Request&>(request).ranges.clear();
        testing_support::AnswerHalfThenBreakOff(response, body);
        response.status = 206;
        // set_header adds to the headers and does not replace one already there. Without the
        // erase, a Content-Type set before would be sent beside this one.
        response.headers.erase("Content-Type");
        response.set_header("Content-Type", "multipart/byteranges; boundary=sep");
        return true;
      }
    }
    SendMultipart(request, response, parts);
    return true;
  }

  std::string content_;
  UpdateServer server_;
  mutable std::mutex mutex_;
  std::vector<std::string> ranges_;
};

// Builds the exact header value a request is expected to carry, such as "bytes=0-9,1000-1999". The
// prefix has six characters, so a longer text already holds a range and needs a comma.
std::string Joined(const std::vector<ByteRange>& ranges) {
  std::string text = "bytes=";
  for (const ByteRange& range : ranges)
    text += (text.size() > 6 ? "," : "") + std::to_string(range.first) + "-" +
            std::to_string(range.last);
  return text;
}

// Each case checks how the fetch ends and also the exact list of requests that led there. A wrong
// answer must end the fetch after one request, with no second try. Only a whole-file answer to
// several ranges leads to another request, for the first range alone, and the server counts as
// having no ranges only if that one is ignored too.
TEST(FetchRanges, ServersThatHonourIgnoreOrGarbleRanges) {
  const std::string content = FileContent();
  // The sizes are 10, 1000, 1 and 65536 bytes: a single byte, and one range far larger than the
  // others.
  const std::vector<ByteRange> spread = {{0, 9}, {1000, 1999}, {70000, 70000}, {500000, 565535}};
  const std::vector<ByteRange> adjacent = {{100, 199}, {200, 200}, {201, 5000}};
  const std::vector<ByteRange> one = {{4096, 8191}};
  // Adjacent ranges between others, so that a joined part lies amid parts of one range.
  const std::vector<ByteRange> touching = {
      {0, 9}, {100, 199}, {200, 299}, {300, 300}, {5000, 5009}};
  // The requests expected when a server answers several ranges with the whole file: the joined one
  // first, then one for each range. For the four ranges of spread that makes five.
  auto singles = [](const std::vector<ByteRange>& ranges) {
    std::vector<std::string> requests = {Joined(ranges)};
    for (const ByteRange& range : ranges) requests.push_back(Joined({range}));
    return requests;
  };
  struct Case {
    const char* name;
    Answer answer;
    std::vector<ByteRange> ranges;
    RangeFetchEnd expected;
    std::vector<std::string> requests;  // their Range headers
  } cases[] = {
      {"multipart answers", Answer::kHonours, spread, RangeFetchEnd::kDone, {Joined(spread)}},
      {"one range", Answer::kHonours, one, RangeFetchEnd::kDone, {Joined(one)}},
      {"adjacent ranges joined in one answer",
       Answer::kJoins,
       adjacent,
       RangeFetchEnd::kDone,
       {Joined(adjacent)}},
      {"adjacent ranges joined in one part",
       Answer::kJoinsAdjacentParts,
       touching,
       RangeFetchEnd::kDone,
       {Joined(touching)}},
      {"every range adjacent, one part",
       Answer::kJoinsAdjacentParts,
       adjacent,
       RangeFetchEnd::kDone,
       {Joined(adjacent)}},
      {"ranges with a gap joined in one part",
       Answer::kJoinsFirstParts,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"several ranges answered whole: one at a time", Answer::kWholeForSeveral, spread,
       RangeFetchEnd::kDone, singles(spread)},
      {"ranges ignored",
       Answer::kIgnoresRange,
       spread,
       RangeFetchEnd::kNoRanges,
       {Joined(spread), Joined({spread[0]})}},
      {"one range ignored", Answer::kIgnoresRange, one, RangeFetchEnd::kNoRanges, {Joined(one)}},
      {"ranges with gaps joined in one answer",
       Answer::kJoins,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"a part a byte later than asked",
       Answer::kShiftedSection,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"a short part", Answer::kShortSection, spread, RangeFetchEnd::kFailed, {Joined(spread)}},
      {"a long part", Answer::kLongSection, spread, RangeFetchEnd::kFailed, {Joined(spread)}},
      {"a missing part", Answer::kMissingSection, spread, RangeFetchEnd::kFailed, {Joined(spread)}},
      {"overlapping parts",
       Answer::kOverlappingSection,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"parts in reverse order",
       Answer::kReversedSections,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"parts of files of two sizes",
       Answer::kOtherTotal,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"multipart without a boundary",
       Answer::kNoBoundary,
       spread,
       RangeFetchEnd::kFailed,
       {Joined(spread)}},
      {"not found", Answer::kNotFound, spread, RangeFetchEnd::kFailed, {Joined(spread)}},
      {"one range with a byte more",
       Answer::kTrailingBytes,
       one,
       RangeFetchEnd::kFailed,
       {Joined(one)}},
      // Unlike a wrong answer, a later try may go on from what arrived.
      {"a connection that drops halfway",
       Answer::kBreaksOff,
       spread,
       RangeFetchEnd::kBrokenOff,
       {Joined(spread)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Server and recorder are new for each case, so neither requests nor bytes carry over.
    RangeServer server(content, c.answer);
    Recorder recorder(content, c.ranges);
    std::uint64_t received = 0;
    const RangeFetchEnd end =
        FetchRanges(TransferOptions{}, server.Url(), c.ranges, recorder.Sink(),
                    [&](std::size_t size) { received += size; });
    EXPECT_EQ(end, c.expected);
    EXPECT_EQ(server.Ranges(), c.requests);
    // For spread this is 66,547 bytes, so at most 67,347 may be received once 200 a range are
    // allowed for framing. Reading a whole 1,048,576-byte answer would go far beyond that.
    std::uint64_t asked = 0;
    for (const ByteRange& range : c.ranges) asked += range.last - range.first + 1;
    // For the other ends nothing is asked of the recorder, since some bytes may have reached the
    // sink before the fault showed.
    if (end == RangeFetchEnd::kDone) {
      EXPECT_TRUE(recorder.AllComplete());
      EXPECT_TRUE(recorder.RightBytes());
    } else if (end == RangeFetchEnd::kNoRanges) {
      EXPECT_EQ(recorder.Bytes(), 0u);
    }
    // No whole-file answer was read: what came is what was asked, plus multipart framing.
    EXPECT_LE(received, asked + 200 * c.ranges.size());
    // The sink cannot have been given more than was counted as received.
    EXPECT_GE(received, recorder.Bytes());
  }
}

TEST(FetchRanges, ManyRangesTakeSeveralRequestsAndArriveInOrder) {
  const std::string content = FileContent();
  std::vector<ByteRange> ranges;
  // The count of 150 ends this loop, as the last range starts at 610756. A range is 1 to 97 bytes
  // long, the first being 5-10, and the margin of 100 keeps each one inside the file.
  for (std::uint64_t first = 5; first + 100 < content.size() && ranges.size() < 150; first += 4099)
    ranges.push_back({first, first + first % 97});
  for (const Answer answer : {Answer::kHonours, Answer::kWholeForSeveral}) {
    RangeServer server(content, answer);
    Recorder recorder(content, ranges);
    // The progress callback may be null.
    EXPECT_EQ(FetchRanges(TransferOptions{}, server.Url(), ranges, recorder.Sink(), nullptr),
              RangeFetchEnd::kDone);
    EXPECT_TRUE(recorder.AllComplete());
    EXPECT_TRUE(recorder.RightBytes());
    // The ranges asked, in order, each once, at most a request's worth at a time.
    std::vector<std::string> requests = server.Ranges();
    // The first request was answered whole and its ranges are asked again one by one, so keeping
    // it would list them twice.
    if (answer == Answer::kWholeForSeveral) requests.erase(requests.begin());
    std::string asked;
    for (const std::string& request : requests) {
      // There is one comma fewer than ranges, so a count below the limit means at most
      // kMaxRangesPerRequest of them.
      const auto count = static_cast<std::size_t>(std::count(request.begin(), request.end(), ','));
      EXPECT_LT(count, kMaxRangesPerRequest);
      // The 7 is the length of "Range: ", so the limit is checked for the whole header line, not
      // just its value.
      EXPECT_LE(request.size() + 7, kMaxRangeHeaderBytes);
      // Drops "bytes=" from each request, so that the pieces join into one list to compare with
      // the ranges in their original order.
      asked += (asked.empty() ? "" : ",") + request.substr(6);
    }
    EXPECT_EQ("bytes=" + asked, Joined(ranges));
    // With ranges honoured, 150 of them must take at least three requests; one at a time, at least
    // 150.
    EXPECT_GT(requests.size(), answer == Answer::kHonours ? 2u : ranges.size() - 1);
  }
}

// stopAfter counts calls, not ranges. The expected 20 bytes are the first two ranges, each
// delivered in a single call; the refusal of the second call must keep the third range from the
// sink and end as kStopped, not as a failure.
TEST(FetchRanges, TheSinkStopsTheFetch) {
  const std::string content = FileContent();
  const std::vector<ByteRange> ranges = {{0, 9}, {100, 109}, {200, 209}};
  RangeServer server(content, Answer::kHonours);
  Recorder recorder(content, ranges);
  recorder.stopAfter = 2;
  EXPECT_EQ(FetchRanges(TransferOptions{}, server.Url(), ranges, recorder.Sink(), nullptr),
            RangeFetchEnd::kStopped);
  EXPECT_EQ(recorder.Bytes(), 20u);
  EXPECT_TRUE(recorder.RightBytes());
}

#endif

}  // namespace
}  // namespace engine
