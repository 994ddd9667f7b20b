// A ranged answer's multipart body through ByteRangesParser. Input: one byte that seeds the
// piece sizes, then the body (boundary "sep"). Fed whole and in pieces it must read the same,
// and no part may be given more bytes than its Content-Range names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/byteranges_parser.h"

namespace {

struct Reading {
  bool accepted = true;
  bool complete = false;
  std::string events;
  bool operator==(const Reading&) const = default;
};

template <typename Pieces>
Reading Read(Pieces pieces) {
  Reading reading;
  std::uint64_t left = 0;
  engine::ByteRangesParser parser(
      "sep",
      [&](const engine::ContentRange& range) {
        if (left != 0) __builtin_trap();  // a part began before the last one was whole
        left = range.last - range.first + 1;
        reading.events +=
            "[" + std::to_string(range.first) + "-" + std::to_string(range.last) + "]";
        return true;
      },
      [&](const char* data, std::size_t size) {
        if (size == 0 || size > left) __builtin_trap();
        left -= size;
        reading.events.append(data, size);
        return true;
      });
  pieces(
      [&](std::string_view piece) { reading.accepted = parser.Feed(piece) && reading.accepted; });
  reading.complete = parser.Complete();
  if (reading.complete && left != 0) __builtin_trap();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const Reading whole = Read([&](auto feed) { feed(body); });
  const Reading split = Read([&](auto feed) {
    std::string_view rest = body;
    while (!rest.empty()) {
      seed = seed * 1103515245 + 12345;
      const std::size_t piece = 1 + (seed >> 16) % 97;
      feed(rest.substr(0, piece));
      rest.remove_prefix(std::min(piece, rest.size()));
    }
  });
  if (!(whole == split)) __builtin_trap();
  return 0;
}
