/*
 * Finds a font's family name by walking its big-endian tables: an optional collection header, the
 * table directory, then the records of the "name" table. Read checks the bounds of these fields; a
 * missing header field ends the search with "", while a bad name record is just skipped. Matching
 * text is turned into UTF-8 and kept by platform, and the best candidate is chosen at the end.
 */
#include "ui/font_family_name.h"

#include <optional>

namespace ui {
namespace {

std::optional<std::uint32_t> Read(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  // Comparing the bytes left with size, rather than at + size with the length, cannot overflow for
  // a huge offset from the file.
  if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(size)) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string FromUtf16BigEndian(std::span<const std::uint8_t> text) {
  std::string out;
  // An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    std::uint32_t c = (text[i] << 8) | text[i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
      const std::uint32_t low = (text[i + 2] << 8) | text[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::string FontFamilyName(std::span<const std::uint8_t> font) {
  std::size_t start = 0;
  if (Read(font, 0, 4) == 0x74746366u) {  // "ttcf": the collection's first font
    const auto first = Read(font, 12, 4);
    if (!first) return "";
    start = *first;
  }
  const auto tables = Read(font, start + 4, 2);
  if (!tables) return "";
  std::optional<std::uint32_t> nameAt;
  for (std::uint32_t t = 0; t < *tables; ++t) {
    // Table records of 16 bytes follow a 12-byte header, so record 2 lies at start + 44. The
    // offset stored in a record counts from the beginning of the file, also in a collection.
    const std::size_t record = start + 12 + std::size_t{t} * 16;
    if (Read(font, record, 4) == 0x6E616D65u) nameAt = Read(font, record + 8, 4);  // "name"
  }
  if (!nameAt) return "";
  const auto count = Read(font, *nameAt + 2, 2), stringsAt = Read(font, *nameAt + 4, 2);
  if (!count || !stringsAt) return "";
  std::string windows, english, mac;
  for (std::uint32_t r = 0; r < *count; ++r) {
    const std::size_t record = *nameAt + 6 + r * 12;
    const auto platform = Read(font, record, 2), encoding = Read(font, record + 2, 2),
               language = Read(font, record + 4, 2), id = Read(font, record + 6, 2),
               length = Read(font, record + 8, 2), offset = Read(font, record + 10, 2);
    // offset is the record's last field: when it could be read, so could the five before it, which
    // makes the dereferences below valid.
    if (!offset || *id != 1) continue;
    const std::size_t at = *nameAt + *stringsAt + *offset;
    if (at > font.size() || font.size() - at < *length) continue;
    const auto text = font.subspan(at, *length);
    if (*platform == 3 && (*encoding == 1 || *encoding == 10)) {
      if (*language == 0x409 && english.empty()) english = FromUtf16BigEndian(text);
      // Keeps the first Windows name in whatever language, for fonts without a US English one.
      if (windows.empty()) windows = FromUtf16BigEndian(text);
    } else if (*platform == 1 && *encoding == 0 && mac.empty()) {
      mac.assign(text.begin(), text.end());
    }
  }
  if (!english.empty()) return english;
  return windows.empty() ? mac : windows;
}

}  // namespace ui
