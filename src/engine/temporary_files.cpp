#include "engine/temporary_files.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string_view>

#include "platform/process.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr std::size_t kRandomDigits = 12;
constexpr std::size_t kMaxEntryName = 255;
// "." before the name, "." and the digits after it, then the suffix.
constexpr std::size_t kAddedLength =
    1 + 1 + kRandomDigits + std::string_view(kTemporarySuffix).size();
// A taken name is someone else's file; a few fresh draws get past any such chance.
constexpr int kCreateAttempts = 8;

std::string RandomDigits() {
  // Seeded once per thread; the process id and the clock keep two processes apart even where
  // the system's random device is weak.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<unsigned>(platform::ProcessId()),
                       static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
    return std::mt19937_64(seed);
  }();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string digits(kRandomDigits, '0');
  for (char& digit : digits) {
    digit = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return digits;
}

// The name cut to at most `limit` bytes without splitting a UTF-8 character.
std::string Shortened(std::string name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string TemporaryNameFor(const std::string& name) {
  return "." + Shortened(name, kMaxEntryName - kAddedLength) + "." + RandomDigits() +
         kTemporarySuffix;
}

bool IsTemporaryName(const std::string& fileName) {
  const std::string_view name = fileName;
  const std::string_view suffix = kTemporarySuffix;
  // At least one character of the target's name between the leading "." and the digits.
  if (name.size() < kAddedLength + 1 || name.front() != '.' || !name.ends_with(suffix))
    return false;
  const std::string_view digits =
      name.substr(name.size() - suffix.size() - kRandomDigits, kRandomDigits);
  if (name[name.size() - suffix.size() - kRandomDigits - 1] != '.') return false;
  for (char c : digits)
    if (!IsHexDigit(c)) return false;
  return true;
}

int CreateTemporaryFor(const platform::Folder& folder, const std::string& name,
                       platform::OsFile& file, std::string& temporary) {
  temporary.clear();
  int error = platform::kFileExistsError;
  for (int attempt = 0; attempt < kCreateAttempts && error == platform::kFileExistsError;
       ++attempt) {
    std::string candidate = TemporaryNameFor(name);
    error = folder.CreateNewFile(candidate, file);
    if (error == 0) temporary = std::move(candidate);
  }
  return error;
}

void RemoveStaleTemporaries(const platform::Folder& installFolder,
                            const std::vector<File>& entries) {
  std::set<std::string> folders{""};
  std::set<std::string> published;
  for (const File& entry : entries) {
    const std::string local = platform::LocalPath(platform::Utf16ToUtf8(entry.path));
    folders.insert(platform::ExtractFileDir(local));
    published.insert(local);
  }
  for (const std::string& relative : folders) {
    platform::Folder folder;
    if (installFolder.OpenFolder(relative, folder) != 0) continue;
    for (const std::string& name : folder.Entries())
      if (IsTemporaryName(name) && !published.contains(relative + name)) folder.Delete(name);
  }
}

}  // namespace engine
