#include "engine/range_fetch.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "engine/byteranges_parser.h"
#include "engine/range_request.h"
#include "platform/exception.h"

namespace engine {
namespace {

bool InOrder(const std::vector<ByteRange>& ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].last < ranges[i].first || ranges[i].last == UINT64_MAX) return false;
    if (i > 0 && ranges[i].first <= ranges[i - 1].last) return false;
  }
  return true;
}

// The Range header for the ranges from `begin` on, at most `most` of them and within the
// header's cap; the index after the last one it names.
std::size_t RangeHeader(const std::vector<ByteRange>& ranges, std::size_t begin, std::size_t most,
                        std::string& header) {
  header = "Range: bytes=";
  std::size_t end = begin;
  while (end < ranges.size() && end - begin < most) {
    const std::string item = (end == begin ? "" : ",") + std::to_string(ranges[end].first) + "-" +
                             std::to_string(ranges[end].last);
    if (end > begin && header.size() + item.size() > kMaxRangeHeaderBytes) break;
    header += item;
    ++end;
  }
  return end;
}

enum class Outcome { kGoing, kDone, kWholeFile, kNoRanges, kBrokenOff, kFailed, kStopped };

// One fetch: the ranges, where their bytes go, and the state of the current request, whose
// answer must be its ranges [begin_, end_) in order. The bytes of range next_ from offset_ on
// are due; spanEnd_ ends the ranges the current part (or joined answer) covers.
class RangeFetch {
 public:
  RangeFetch(const std::vector<ByteRange>& ranges, const RangeSink& sink,
             const ReceivedBytes& received)
      : ranges_(ranges), sink_(sink), received_(received) {}

  // Asks for the ranges [begin, end) with `header` and reads the answer.
  Outcome Request(HttpTransfer& transfer, const std::string& url, const std::string& header,
                  std::size_t begin, std::size_t end) {
    begin_ = next_ = spanEnd_ = begin;
    end_ = end;
    offset_ = 0;
    outcome_ = Outcome::kGoing;
    answered_ = false;
    status_ = 0;
    contentType_.clear();
    contentRange_.reset();
    contentRanges_ = 0;
    parser_.reset();

    transfer.Prepare(url, &RangeFetch::Body, this, guard_);
    const CurlSlist headers(curl_slist_append(nullptr, header.c_str()));
    PLATFORM_CHECK(headers != nullptr, "RangeFetch");
    CURL* handle = transfer.handle();
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &RangeFetch::Header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    const CURLcode result = transfer.Perform();
    if (outcome_ != Outcome::kGoing) return outcome_;
    if (result != CURLE_OK) return Outcome::kBrokenOff;
    if (!answered_) return Outcome::kFailed;
    // Whatever was asked and did not come: a missing part, a short body, no closing delimiter.
    if ((parser_ && !parser_->Complete()) || next_ != end_) return Outcome::kFailed;
    return Outcome::kDone;
  }

 private:
  static std::size_t Header(char* data, std::size_t size, std::size_t count, void* context) {
    auto& fetch = *static_cast<RangeFetch*>(context);
    return fetch.guard_.Run([&] { return fetch.OnHeader(std::string_view(data, size * count)); });
  }
  static std::size_t Body(char* data, std::size_t size, std::size_t count, void* context) {
    auto& fetch = *static_cast<RangeFetch*>(context);
    return fetch.guard_.Run([&] { return fetch.OnBody(data, size * count); });
  }

  // libcurl takes any other count than the one given as an abort.
  std::size_t Refuse() {
    if (outcome_ == Outcome::kGoing) outcome_ = Outcome::kFailed;
    return 0;
  }

  std::size_t OnHeader(std::string_view line) {
    if (const std::optional<long> status = StatusLineCode(line)) {
      // A new response (after a 100 Continue): what came before does not count.
      status_ = *status;
      contentType_.clear();
      contentRange_.reset();
      contentRanges_ = 0;
    } else if (line == "\r\n" || line == "\n") {
      if (status_ >= 100 && status_ < 200) return line.size();
      return EndOfHeader() ? line.size() : Refuse();
    } else if (StartsWithNoCase(line, "content-type:")) {
      contentType_ = TrimmedBlanks(line.substr(13));
    } else if (StartsWithNoCase(line, "content-range:")) {
      ++contentRanges_;
      contentRange_ = ParseContentRange(line.substr(14));
    }
    return line.size();
  }

  // The final response's header has ended: whether its body is read.
  bool EndOfHeader() {
    if (status_ == 200) {
      // The whole file: not read. Several ranges may still come one at a time; one range
      // answered so means the server does not serve ranges.
      outcome_ = end_ - begin_ > 1 ? Outcome::kWholeFile : Outcome::kNoRanges;
      return false;
    }
    if (status_ != 206) return false;
    const std::string_view type = contentType_;
    if (StartsWithNoCase(type, "multipart/")) {
      const std::optional<std::string> boundary = ByteRangesBoundary(type);
      if (!boundary) return false;
      parser_.emplace(
          *boundary, [this](const ContentRange& range) { return BeginSpan(range); },
          [this](const char* data, std::size_t size) { return Deliver(data, size); });
    } else if (contentRanges_ != 1 || !contentRange_ || !BeginSpan(*contentRange_)) {
      return false;
    }
    answered_ = true;
    return true;
  }

  std::size_t OnBody(const char* data, std::size_t size) {
    if (received_) received_(size);
    const bool taken = parser_ ? parser_->Feed(std::string_view(data, size)) : Deliver(data, size);
    return taken ? size : Refuse();
  }

  // A part (or the whole answer) names `range`: it must begin at the next range due and end
  // where one of the request's ranges ends, covering no byte between them that was not asked.
  bool BeginSpan(const ContentRange& range) {
    if (next_ != spanEnd_ || next_ == end_) return false;
    // Every section of one file names the same size.
    if (total_ && *total_ != range.total) return false;
    total_ = range.total;
    if (range.first != ranges_[next_].first) return false;
    std::size_t last = next_;
    while (ranges_[last].last < range.last) {
      if (last + 1 == end_ || ranges_[last + 1].first != ranges_[last].last + 1) return false;
      ++last;
    }
    if (ranges_[last].last != range.last) return false;
    spanEnd_ = last + 1;
    return true;
  }

  // The span's next bytes, split among its ranges; false for bytes beyond it.
  bool Deliver(const char* data, std::size_t size) {
    while (size > 0) {
      if (next_ == spanEnd_) return false;
      const ByteRange& range = ranges_[next_];
      const std::uint64_t length = range.last - range.first + 1;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - offset_, size));
      if (!sink_(next_, offset_, data, n)) {
        outcome_ = Outcome::kStopped;
        return false;
      }
      data += n;
      size -= n;
      offset_ += n;
      if (offset_ == length) {
        ++next_;
        offset_ = 0;
      }
    }
    return true;
  }

  const std::vector<ByteRange>& ranges_;
  const RangeSink& sink_;
  const ReceivedBytes& received_;
  CallbackGuard guard_;
  // The file's size as the first Content-Range of the fetch gave it (inner nothing: "*").
  std::optional<std::optional<std::uint64_t>> total_;

  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t next_ = 0;
  std::uint64_t offset_ = 0;
  std::size_t spanEnd_ = 0;
  Outcome outcome_ = Outcome::kGoing;
  bool answered_ = false;
  long status_ = 0;
  std::string contentType_;
  std::optional<ContentRange> contentRange_;
  int contentRanges_ = 0;
  std::optional<ByteRangesParser> parser_;
};

}  // namespace

RangeFetchEnd FetchRanges(const TransferOptions& options, const std::string& url,
                          const std::vector<ByteRange>& ranges, const RangeSink& sink,
                          const ReceivedBytes& received) {
  HttpTransfer transfer(options);
  if (!transfer.Open()) return RangeFetchEnd::kFailed;
  return FetchRanges(transfer, url, ranges, sink, received);
}

RangeFetchEnd FetchRanges(HttpTransfer& transfer, const std::string& url,
                          const std::vector<ByteRange>& ranges, const RangeSink& sink,
                          const ReceivedBytes& received) {
  PLATFORM_CHECK(InOrder(ranges), "RangeFetch");
  if (ranges.empty()) return RangeFetchEnd::kDone;
  RangeFetch fetch(ranges, sink, received);
  std::size_t most = kMaxRangesPerRequest;
  std::string header;
  for (std::size_t next = 0; next < ranges.size();) {
    const std::size_t end = RangeHeader(ranges, next, most, header);
    switch (fetch.Request(transfer, url, header, next, end)) {
      case Outcome::kDone:
        next = end;
        break;
      case Outcome::kWholeFile:
        most = 1;
        break;
      case Outcome::kNoRanges:
        return RangeFetchEnd::kNoRanges;
      case Outcome::kStopped:
        return RangeFetchEnd::kStopped;
      case Outcome::kBrokenOff:
        return RangeFetchEnd::kBrokenOff;
      case Outcome::kGoing:
      case Outcome::kFailed:
        return RangeFetchEnd::kFailed;
    }
  }
  return RangeFetchEnd::kDone;
}

}  // namespace engine
