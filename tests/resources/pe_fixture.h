#pragma once
// Windows program files made byte by byte: PE headers as a linker writes them, and the
// certificate table that Authenticode signing appends, so that the bundle reader is checked
// against every header field it relies on.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures {

enum class PeKind { kPe32, kPe32Plus };

// Where the header fields lie in PeHeaders' bytes.
struct PeLayout {
  std::size_t newHeaderOffsetField = 0x3C;  // e_lfanew
  std::size_t peSignature = 0x80;
  std::size_t optionalHeaderSizeField = 0x80 + 4 + 16;
  std::size_t optionalHeader = 0x80 + 4 + 20;
  std::size_t directoryCountField = 0;
  std::size_t securityDirectory = 0;  // offset, then size
};
[[nodiscard]] PeLayout LayoutOf(PeKind kind);

// 512 bytes of headers of a program without sections: MS-DOS header, "PE\0\0", COFF header and
// an optional header with 16 data directories, all empty.
[[nodiscard]] std::vector<std::uint8_t> PeHeaders(PeKind kind = PeKind::kPe32Plus);

// `program` as signing leaves it: zero bytes up to a multiple of 8, then a certificate table of
// `tableSize` bytes (a WIN_CERTIFICATE header and filler), which the security directory of
// `program`'s headers (a file that starts with PeHeaders(kind)) points to.
[[nodiscard]] std::vector<std::uint8_t> Sign(std::vector<std::uint8_t> program,
                                             PeKind kind = PeKind::kPe32Plus,
                                             std::uint32_t tableSize = 40);

void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
void PutLE16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);

}  // namespace fixtures
