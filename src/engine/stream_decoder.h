#pragma once
// Decompresses the bzip2 streams of a response body, one after another: serially with libbz2,
// or, for a big file's body that opens with a bzip2 block, block by block on several threads
// (ParallelBzip2). Output goes to a sink in stream order. Worker thread.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/parallel_bzip2.h"

namespace engine {

class StreamDecoder {
 public:
  enum class [[nodiscard]] Status{
      kMore,       // every input byte was taken; the stream goes on
      kEnd,        // the stream ended with matching check sums
      kNotBzip2,   // the stream does not open with bzip2 data (a message from the server)
      kError,      // the data does not decode; error() is libbz2's code
      kTruncated,  // the body ended inside the stream
      kStopped,    // the sink refused output
  };
  struct [[nodiscard]] Step {
    Status status;
    // Input bytes that belong to the stream (for kEnd: up to its last byte).
    std::size_t consumed;
  };
  // Takes decoded bytes; false stops the decoding.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  // Told of every block end of a block-decoded stream once the block's output went to the sink
  // (where the stream could be taken up again); false stops the decoding.
  using BlockEndSink = std::function<bool(const ParallelBzip2::BlockEnd& end)>;

  StreamDecoder();
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // The next stream of the body begins.
  void Start();
  // No further stream is expected: more input is an error (libbz2's BZ_PARAM_ERROR).
  void Stop();
  // The next body is one big file's stream: when its first bytes open a bzip2 block, its
  // blocks decode on `threads` threads.
  void ExpectBlocks(unsigned threads) { blockThreads_ = threads; }
  // The next body takes up a stream at the block end `at`: it begins with the stream's byte
  // that holds at.bit, and its blocks decode on `threads` threads.
  void ResumeBlocks(unsigned threads, const ParallelBzip2::BlockEnd& at);
  // Where block ends go; set once.
  void OnBlockEnd(BlockEndSink sink) { blockEnd_ = std::move(sink); }

  // Decodes from `input` until it is used up or the stream ends or fails.
  [[nodiscard]] Step Decode(std::string_view input, const Sink& sink);
  // The body has ended (`completed`) or was abandoned. A block-decoded stream then hands out
  // its remaining output and reports kEnd, kTruncated, kError or kStopped; otherwise kMore.
  // Block decoding ends here.
  [[nodiscard]] Status FinishBody(bool completed, const Sink& sink);

  // The body broke off: a block-decoded stream hands out the output of every block received
  // whole, so that its block ends are reported, and ends. kStopped when the sink refused,
  // otherwise kMore.
  [[nodiscard]] Status TakeWholeBlocks(const Sink& sink);

  // Input bytes of the current stream taken so far.
  [[nodiscard]] std::uint64_t consumed() const;
  // libbz2's code of the last kError.
  [[nodiscard]] int error() const { return error_; }

 private:
  void EndSerial();
  [[nodiscard]] Status TakeBlocks(bool closing, const Sink& sink);

  bz_stream bz_{};
  bool bzActive_ = false;
  unsigned blockThreads_ = 0;
  std::optional<ParallelBzip2::BlockEnd> resumeAt_;
  BlockEndSink blockEnd_;
  std::unique_ptr<ParallelBzip2> blocks_;
  int error_ = BZ_OK;
};

}  // namespace engine
