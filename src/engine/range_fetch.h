#pragma once
// Fetching some byte ranges of one file over HTTP, several ranges per request: the answer may
// be a "multipart/byteranges" body, or one Content-Range where the server joined adjacent
// ranges. A server that answers several ranges with the whole file is asked one range at a
// time; one that answers a single range with the whole file sends the caller to the whole
// file. No byte of a whole-file answer is read. Worker thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/http_transfer.h"

namespace engine {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive, as HTTP counts
};

// The most ranges one request asks for, and the longest Range header it sends: servers refuse
// or trim longer ones.
inline constexpr std::size_t kMaxRangesPerRequest = 64;
inline constexpr std::size_t kMaxRangeHeaderBytes = 2048;

enum class [[nodiscard]] RangeFetchEnd{
    kDone,       // every range's bytes went to the sink
    kNoRanges,   // the server answers a range with the whole file: fetch that instead
    kBrokenOff,  // a transfer failed (no connection, a dropped or stalled one) while the answers
                 // were right so far: a later try may go on
    kFailed,     // an answer was not exactly the ranges asked for
    kStopped,    // the sink asked to stop
};

// Takes the bytes of range `index`, from `offset` within it on: every range's bytes arrive
// exactly once, ranges in the order given. False stops the fetch (kStopped).
using RangeSink = std::function<bool(std::size_t index, std::uint64_t offset, const char* data,
                                     std::size_t size)>;
// Told the size of every piece of a ranged answer's body as it arrives (framing included), for
// the progress of the bytes actually received.
using ReceivedBytes = std::function<void(std::size_t size)>;

// Fetches `ranges` (ascending, not overlapping, none ending at the largest offset) of the
// file at `url` with one handle of `options`, whose connection the requests share. On anything
// but kDone the sink may have taken a prefix of the bytes; the caller drops them. An exception
// thrown by the sink or `received` comes out of here once the transfer has returned.
[[nodiscard]] RangeFetchEnd FetchRanges(const TransferOptions& options, const std::string& url,
                                        const std::vector<ByteRange>& ranges, const RangeSink& sink,
                                        const ReceivedBytes& received);
// The same on `transfer` (open), whose connection the next fetch on it goes on using.
[[nodiscard]] RangeFetchEnd FetchRanges(HttpTransfer& transfer, const std::string& url,
                                        const std::vector<ByteRange>& ranges, const RangeSink& sink,
                                        const ReceivedBytes& received);

}  // namespace engine
