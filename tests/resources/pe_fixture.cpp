/*
 * Builds the headers of a small Windows program and appends a certificate table to such a program.
 * LayoutOf supplies the offsets to both steps, so the fields that PeHeaders fills are the ones
 * Sign later patches. The Put functions overwrite bytes in place and do not grow the vector, so
 * the target bytes must exist already.
 */
#include "pe_fixture.h"

namespace fixtures {

void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLE16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

PeLayout LayoutOf(PeKind kind) {
  PeLayout layout;
  const bool plus = kind == PeKind::kPe32Plus;
  layout.directoryCountField = layout.optionalHeader + (plus ? 108 : 92);
  // Skips the 4-byte count and four directories of 8 bytes to reach the fifth, the security
  // directory. For PE32+ that is 152 + 108 + 36 = 296, for PE32 280.
  layout.securityDirectory = layout.directoryCountField + 4 + 4 * 8;
  return layout;
}

std::vector<std::uint8_t> PeHeaders(PeKind kind) {
  const PeLayout layout = LayoutOf(kind);
  std::vector<std::uint8_t> bytes(512, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutLE32(bytes, layout.newHeaderOffsetField, static_cast<std::uint32_t>(layout.peSignature));
  bytes[layout.peSignature] = 'P';
  bytes[layout.peSignature + 1] = 'E';
  PutLE16(bytes, layout.peSignature + 4, kind == PeKind::kPe32Plus ? 0x8664 : 0x014C);  // machine
  const std::size_t directoryCountOffset = layout.directoryCountField - layout.optionalHeader;
  // The size covers the optional header up to the count, the count and 16 directories: 240 bytes
  // for PE32+, 224 for PE32.
  PutLE16(bytes, layout.optionalHeaderSizeField,
          static_cast<std::uint16_t>(directoryCountOffset + 4 + 16 * 8));
  PutLE16(bytes, layout.optionalHeader, kind == PeKind::kPe32Plus ? 0x20B : 0x10B);
  PutLE32(bytes, layout.directoryCountField, 16);
  return bytes;
}

std::vector<std::uint8_t> Sign(std::vector<std::uint8_t> program, PeKind kind,
                               std::uint32_t tableSize) {
  while (program.size() % 8 != 0) program.push_back(0);
  // Taken after the padding and before the table is appended, so it is the table's file offset.
  const auto offset = static_cast<std::uint32_t>(program.size());
  std::vector<std::uint8_t> table(tableSize, 0x30);
  // A table under 8 bytes has no room for the certificate header and stays plain filler.
  if (tableSize >= 8) {
    PutLE32(table, 0, tableSize);  // dwLength
    PutLE16(table, 4, 0x0200);     // WIN_CERT_REVISION_2_0
    PutLE16(table, 6, 0x0002);     // WIN_CERT_TYPE_PKCS_SIGNED_DATA
  }
  program.insert(program.end(), table.begin(), table.end());
  const PeLayout layout = LayoutOf(kind);
  PutLE32(program, layout.securityDirectory, offset);
  PutLE32(program, layout.securityDirectory + 4, tableSize);
  return program;
}

}  // namespace fixtures
