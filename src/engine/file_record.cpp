#include "engine/file_record.h"

#include "platform/exception.h"
#include "platform/locale_compare.h"

namespace engine {
namespace {

// The value of a hexadecimal digit after lowering, or -1.
int HexValue(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void ThrowInvalidHash(std::string_view text) {
  throw platform::Exception("Invalid hash: " + std::string(text));
}

}  // namespace

File::File(bool critical, bool once, std::u16string path, std::string_view hashText,
           std::int64_t size, std::int64_t timestamp)
    : critical(critical), once(once), path(std::move(path)), size(size), timestamp(timestamp) {
  if (hashText.size() < 32) ThrowInvalidHash(hashText);
  for (std::size_t i = 0; i < 16; ++i) {
    // The low half is tested before the high half.
    int low = HexValue(hashText[2 * i + 1]);
    if (low < 0) ThrowInvalidHash(hashText);
    int high = HexValue(hashText[2 * i]);
    if (high < 0) ThrowInvalidHash(hashText);
    hash[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
}

void ParseHashText(File& entry, std::string_view text) {
  if (text.size() != 32) ThrowInvalidHash(text);
  for (std::size_t i = 0; i < 16; ++i) {
    int high = HexValue(text[2 * i]);
    int low = high < 0 ? -1 : HexValue(text[2 * i + 1]);
    if (low < 0) ThrowInvalidHash(text);
    entry.hash[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
}

std::string DigestHex(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool FilePathLess(const File& a, const File& b) {
  if (a.path.empty() || b.path.empty()) return a.path.empty() && !b.path.empty();
  return platform::CompareTextIgnoreCase(a.path, b.path) < 0;
}

}  // namespace engine
