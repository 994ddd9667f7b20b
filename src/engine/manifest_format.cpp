#include "engine/manifest_format.h"

#include <charconv>
#include <chrono>
#include <type_traits>

#include "engine/hex_text.h"

namespace engine {
namespace {

template <typename Char>
bool IsDotPart(std::basic_string_view<Char> part) {
  return (part.size() == 1 && part[0] == '.') ||
         (part.size() == 2 && part[0] == '.' && part[1] == '.');
}

// The run lock's name in either case: a published file put there would replace the locked
// file, and a second run could then lock another file than the first one holds.
template <typename Char>
bool IsRunLockName(std::basic_string_view<Char> part) {
  const std::string_view name = kRunLockName;
  if (part.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const Char c =
        part[i] >= 'A' && part[i] <= 'Z' ? static_cast<Char>(part[i] - 'A' + 'a') : part[i];
    if (c != static_cast<Char>(name[i])) return false;
  }
  return true;
}

template <typename Char>
Char LowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// `text` equals the lower-case ASCII `word`, without regard to ASCII case.
template <typename Char>
bool EqualsFolded(std::basic_string_view<Char> text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (LowerAscii(text[i]) != static_cast<Char>(word[i])) return false;
  return true;
}

// The number a COM or LPT port name ends in: "1" to "9", or the superscripts "¹", "²", "³"
// (U+00B9, U+00B2, U+00B3; two bytes each in UTF-8), which Windows takes as digits there.
template <typename Char>
bool IsPortNumber(std::basic_string_view<Char> text) {
  const auto isSuperscript = [](unsigned unit) {
    return unit == 0xB9 || unit == 0xB2 || unit == 0xB3;
  };
  if (text.size() == 1) {
    const auto unit = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(text[0]));
    return (unit >= '1' && unit <= '9') || (sizeof(Char) > 1 && isSuperscript(unit));
  }
  return sizeof(Char) == 1 && text.size() == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
         isSuperscript(static_cast<unsigned char>(text[1]));
}

template <typename Char>
WindowsNameFault WindowsFaultOf(std::basic_string_view<Char> name) {
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return WindowsNameFault::kTrailingDotOrSpace;
  // Windows matches the device names against what comes before the first dot, blanks at its
  // end left out: "nul.txt", "NUL .txt" and "nul.tar.gz" all open the device.
  std::basic_string_view<Char> base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"con", "prn", "aux", "nul"})
    if (EqualsFolded(base, device)) return WindowsNameFault::kDeviceName;
  if (base.size() >= 4 &&
      (EqualsFolded(base.substr(0, 3), "com") || EqualsFolded(base.substr(0, 3), "lpt")) &&
      IsPortNumber(base.substr(3)))
    return WindowsNameFault::kDeviceName;
  return WindowsNameFault::kNone;
}

template <typename Char>
bool PathInsideFolder(std::basic_string_view<Char> path, PathRules rules) {
  if (path.empty() || IsRunLockName(path)) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    for (; end < path.size() && path[end] != '\\' && path[end] != '/'; ++end)
      if (path[end] == ':' || path[end] == 0) return false;
    // An empty first part is a rooted or UNC path; later ones are doubled or trailing.
    const std::basic_string_view<Char> part = path.substr(start, end - start);
    if (part.empty() || IsDotPart(part)) return false;
    if (rules == PathRules::kWindows && WindowsFaultOf(part) != WindowsNameFault::kNone)
      return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// The value of a hexadecimal digit in either case, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digest from the first 32 characters; the caller has checked that there are 32.
std::optional<Md5Digest> DigestOfFirst32(std::string_view text) {
  Md5Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

}  // namespace

WindowsNameFault FindWindowsNameFault(std::u16string_view name) {
  return WindowsFaultOf(name);
}

WindowsNameFault FindWindowsNameFault(std::string_view name) {
  return WindowsFaultOf(name);
}

bool IsPathInsideFolder(std::u16string_view path, PathRules rules) {
  return PathInsideFolder(path, rules);
}

bool IsPathInsideFolder(std::string_view path, PathRules rules) {
  return PathInsideFolder(path, rules);
}

std::optional<std::uint64_t> ParseTimestampText(std::string_view text) {
  // from_chars takes no sign, prefix or blank for an unsigned value, and reports overflow.
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ParseLengthText(std::string_view text) {
  // from_chars takes a "-" for a signed value: an unsigned one refuses every sign.
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || error != std::errc() || stop != end ||
      value > static_cast<std::uint64_t>(kMaxEntrySize))
    return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<std::uint64_t> ParseSerialText(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || text[0] == '0' || error != std::errc() || stop != end || value > kMaxSerial)
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> ParseExpiresText(std::string_view text) {
  // Where each number stands and how many digits it has; the rest are fixed characters.
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kForm.size()) return std::nullopt;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const std::int64_t hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string FormatTimestampText(std::uint64_t timestamp) {
  char text[16];
  auto [end, error] = std::to_chars(text, text + sizeof text, timestamp, 16);
  std::string result(text, end);
  for (char& c : result)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::optional<Md5Digest> ParseDigestText(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  return DigestOfFirst32(text);
}

std::optional<Md5Digest> ParseDigestPrefix(std::string_view text) {
  if (text.size() < 32) return std::nullopt;
  return DigestOfFirst32(text);
}

std::string DigestHex(const Md5Digest& digest) {
  return HexText(digest);
}

}  // namespace engine
