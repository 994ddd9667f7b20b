#pragma once
// The text forms of "files.xml" that the updater reads and the publisher writes and re-reads:
// which paths an entry may name, and how time stamps, digests, sizes and lengths are written.
// One place, so that the two programs cannot drift apart. Pure functions: nothing here shows a
// box or throws; each reader reports a refusal in its own way.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

using Md5Digest = std::array<std::uint8_t, 16>;

// The file in the install folder that one run at a time holds locked (folder_lock.h).
inline constexpr const char* kRunLockName = ".updater.lock";

// Which file systems a path is held to. Windows gives some names a meaning of their own (see
// WindowsNameFault); the updater built for Windows refuses them, the publisher refuses them on
// every system so that operators learn it before their players do.
enum class PathRules { kPortable, kWindows };
#ifdef _WIN32
inline constexpr PathRules kHostPathRules = PathRules::kWindows;
#else
inline constexpr PathRules kHostPathRules = PathRules::kPortable;
#endif

// What Windows makes of one name (a path part) that other systems take as it stands:
// - kDeviceName: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (and COM/LPT with a superscript 1, 2
//   or 3), in any case, alone or before an extension and blanks ("nul.txt", "Com1.tar.gz",
//   "aux .log"): opening it opens the device, in any folder, and data written there vanishes.
// - kTrailingDotOrSpace: "a.", "a ": Windows drops the ending, so the name is another file's.
// Names with neither, for instance "console", "com10", "lpt", "nul_", ".hidden", are kNone.
enum class [[nodiscard]] WindowsNameFault{kNone, kDeviceName, kTrailingDotOrSpace};
[[nodiscard]] WindowsNameFault FindWindowsNameFault(std::u16string_view name);
[[nodiscard]] WindowsNameFault FindWindowsNameFault(std::string_view name);

// True when a manifest path names a file inside the folder, spelled one way only: parts
// separated by "\" or "/", none of them empty, "." or "..", and no ":" (drive letters,
// streams) or NUL anywhere. Refused, for instance: "", "/etc/passwd", "\x", "\\server\x",
// "C:x", "a\..\..\b", "a\.\b", "a\\b", "a\". An empty or "." part would let two entries
// name one file under different spellings, past the case-blind de-duplication of entries,
// and a trailing separator names a folder. The run lock's file (folder_lock.h), in any case, is
// the updater's own and no entry may take it. Under PathRules::kWindows no part may have a
// WindowsNameFault either.
[[nodiscard]] bool IsPathInsideFolder(std::u16string_view path, PathRules rules = kHostPathRules);
[[nodiscard]] bool IsPathInsideFolder(std::string_view path, PathRules rules = kHostPathRules);

// A time stamp: hexadecimal digits without prefix, either case, at most 64 bits ("1D9F0A" is
// 1,941,258). Nothing else: no sign, prefix, blank, or empty text.
[[nodiscard]] std::optional<std::uint64_t> ParseTimestampText(std::string_view text);
// Upper-case hexadecimal without leading zeros; "0" for 0.
[[nodiscard]] std::string FormatTimestampText(std::uint64_t timestamp);

// The digest from exactly 32 hexadecimal digits, either case (the self entry's rule).
[[nodiscard]] std::optional<Md5Digest> ParseDigestText(std::string_view text);
// The digest from the first 32 characters of a text of at least 32, which must be
// hexadecimal digits; further characters are ignored (the rule for file entries).
[[nodiscard]] std::optional<Md5Digest> ParseDigestPrefix(std::string_view text);
// 32 lower-case hexadecimal digits.
[[nodiscard]] std::string DigestHex(const Md5Digest& digest);

// No file has a compressed form or a length beyond this (a double still counts every byte up
// to here).
inline constexpr std::int64_t kMaxEntrySize = std::int64_t{1} << 53;

// A file entry's size (the length of its compressed form) is above 0, since a download list
// reads size 0 as "nothing to fetch", and not beyond what any file can have.
[[nodiscard]] constexpr bool IsValidEntrySize(std::int64_t size) {
  return size > 0 && size <= kMaxEntrySize;
}

// A file's own length (the "length" attribute: its size once decompressed): decimal digits
// only, from 0 to kMaxEntrySize. Nothing else: no sign, prefix, blank, or empty text.
[[nodiscard]] std::optional<std::int64_t> ParseLengthText(std::string_view text);

// The highest serial a manifest may carry (the largest signed 64-bit number).
inline constexpr std::uint64_t kMaxSerial = 0x7FFF'FFFF'FFFF'FFFFULL;

// The root element's "serial": decimal digits without sign or leading zero, from 1 to
// kMaxSerial ("1", "1700000000"; not "0", "01", "+1", " 1", "").
[[nodiscard]] std::optional<std::uint64_t> ParseSerialText(std::string_view text);

// The root element's "expires": a UTC time written "YYYY-MM-DDTHH:MM:SSZ" and nothing else
// ("2030-01-31T23:59:59Z"), a date the calendar has; the seconds since 1970-01-01T00:00:00Z
// (negative before).
[[nodiscard]] std::optional<std::int64_t> ParseExpiresText(std::string_view text);

}  // namespace engine
