#include "platform/pe_certificate_table.h"

#include "platform/byte_reader.h"

namespace platform {
namespace {

// Offsets of the PE/COFF format.
constexpr std::size_t kNewHeaderOffsetField = 0x3C;  // e_lfanew of the MS-DOS header
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kOptionalHeaderSizeField = 16;  // within the COFF header
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSecurityDirectory = 4;
constexpr std::size_t kDirectoryEntrySize = 8;

// The bytes [offset, offset + size) of `head`, or nothing when they are not all there.
std::optional<ByteReader> At(std::span<const std::uint8_t> head, std::uint64_t offset,
                             std::uint64_t size) {
  if (offset > head.size() || size > head.size() - offset) return std::nullopt;
  return ByteReader(head.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
}

}  // namespace

std::optional<CertificateTable> FindCertificateTable(std::uint64_t fileSize,
                                                     std::span<const std::uint8_t> head) {
  if (head.size() > fileSize) return std::nullopt;
  auto dos = At(head, 0, kNewHeaderOffsetField + 4);
  if (!dos || *dos->ReadLE<std::uint16_t>() != 0x5A4D) return std::nullopt;  // "MZ"
  (void)dos->Take(kNewHeaderOffsetField - 2);
  const std::uint64_t peOffset = *dos->ReadLE<std::uint32_t>();

  auto coff = At(head, peOffset, 4 + kCoffHeaderSize);
  if (!coff || *coff->ReadLE<std::uint32_t>() != 0x00004550) return std::nullopt;  // "PE\0\0"
  (void)coff->Take(kOptionalHeaderSizeField);
  const std::uint16_t optionalSize = *coff->ReadLE<std::uint16_t>();

  auto optional = At(head, peOffset + 4 + kCoffHeaderSize, optionalSize);
  if (!optional) return std::nullopt;
  const std::optional<std::uint16_t> magic = optional->ReadLE<std::uint16_t>();
  std::size_t countOffset = 0;
  if (magic == kPe32Magic)
    countOffset = 92;
  else if (magic == kPe32PlusMagic)
    countOffset = 108;
  else
    return std::nullopt;
  // The directory count and the directories follow the fields that PE32 and PE32+ lay out
  // differently; every one of them must lie inside the optional header as its size states.
  if (!optional->Take(countOffset - 2)) return std::nullopt;
  const std::optional<std::uint32_t> count = optional->ReadLE<std::uint32_t>();
  if (!count || *count <= kSecurityDirectory) return std::nullopt;
  if (!optional->Take(kSecurityDirectory * kDirectoryEntrySize)) return std::nullopt;
  const std::optional<std::uint32_t> tableOffset = optional->ReadLE<std::uint32_t>();
  const std::optional<std::uint32_t> tableSize = optional->ReadLE<std::uint32_t>();
  if (!tableOffset || !tableSize || *tableSize == 0) return std::nullopt;
  if (std::uint64_t{*tableOffset} + *tableSize != fileSize) return std::nullopt;
  return CertificateTable{*tableOffset, *tableSize};
}

}  // namespace platform
