#include "engine/manifest.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <pugixml.hpp>

#include "engine/path_text.h"
#include "platform/exception.h"
#include "platform/locale_compare.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr const char* kXmlErrorCaption = "Error in XML file!";

bool RefuseManifest(const std::string& text) {
  platform::ShowMessageBox(kXmlErrorCaption, text, platform::BoxIcon::kError);
  return false;
}

// Line breaks of any kind become one line feed, and the last line gets one too.
std::string JoinLines(std::string_view buffer) {
  std::string joined;
  joined.reserve(buffer.size() + 1);
  if (buffer.find('\r') == std::string_view::npos) {
    joined = buffer;
    if (!joined.empty() && joined.back() != '\n') joined += '\n';
    return joined;
  }
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    char c = buffer[i];
    if (c == '\r') {
      if (i + 1 < buffer.size() && buffer[i + 1] == '\n') ++i;
      c = '\n';
    }
    joined += c;
  }
  if (!joined.empty() && joined.back() != '\n') joined += '\n';
  return joined;
}

// Orders the entries by path and drops every entry whose path equals an earlier one.
void OrderEntries(std::vector<File>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const File& entry : entries) keys.push_back(platform::CaseBlindSortKey(entry.path));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<File> ordered;
  ordered.reserve(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && keys[order[i]] == keys[order[i - 1]]) continue;
    ordered.push_back(std::move(entries[order[i]]));
  }
  entries = std::move(ordered);
}

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

}  // namespace

bool IsPathInsideFolder(std::u16string_view path) {
  if (path.empty() || IsSeparator(path[0])) return false;
  if (path.find(u'\0') != std::u16string_view::npos) return false;
  if (path.find(u':') != std::u16string_view::npos) return false;  // drive letters, streams
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

std::int64_t ParseTimestamp(std::string_view text) {
  std::uint64_t value = 0;
  bool valid = !text.empty();
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0 || value > (UINT64_MAX >> 4)) {
      valid = false;
      break;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  if (!valid)
    throw platform::EConvertError("'0x" + std::string(text) + "' is not a valid integer value");
  return static_cast<std::int64_t>(value);
}

bool ParseManifest(std::string_view buffer, std::vector<File>& entries, File& self) {
  self = File();
  std::string text = JoinLines(buffer);
  pugi::xml_document document;
  // The text ends at its first NUL, as a zero-terminated text does; the parser works on the
  // joined copy in place.
  pugi::xml_parse_result parsed = document.load_buffer_inplace(
      text.data(), std::strlen(text.c_str()), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return RefuseManifest(parsed.description());

  pugi::xml_node root = document.document_element();
  pugi::xml_node candidate = root.first_child();

  if (document.find_node(
          [](pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; }))
    return RefuseManifest("Invalid XML (contains <timestamp />)!");

  if (std::strcmp(candidate.name(), "self") == 0) {
    self.path = Utf8ToWide(candidate.attribute("path").value());
    ParseHashText(self, candidate.attribute("hash").value());
    self.size = candidate.attribute("size").as_llong(-1);
    if (!IsPathInsideFolder(self.path))
      return RefuseManifest("Invalid path: " + platform::Utf16ToUtf8(self.path));
    candidate = candidate.next_sibling();
  }

  entries.clear();
  for (; candidate; candidate = candidate.next_sibling()) {
    bool critical = std::strcmp(candidate.name(), "critical") == 0;
    bool once = static_cast<bool>(candidate.attribute("once"));
    std::u16string path = Utf8ToWide(candidate.attribute("path").value());
    std::string_view hashText = candidate.attribute("hash").value();
    std::int64_t size = candidate.attribute("size").as_llong(0);
    pugi::xml_attribute stamp = candidate.attribute("timestamp");
    std::int64_t timestamp = stamp ? ParseTimestamp(stamp.value()) : 0;

    auto shownPath = [&] { return platform::Utf16ToUtf8(path); };
    File entry;
    try {
      entry = File(critical, once, path, hashText, size, timestamp);
    } catch (const platform::Exception& invalidHash) {
      return RefuseManifest(std::string(invalidHash.what()) + "\n" + shownPath());
    }
    if (entry.size <= 0)
      return RefuseManifest("Invalid size: " + std::string(candidate.attribute("size").value()) +
                            "\n" + shownPath());
    if (!IsPathInsideFolder(entry.path)) return RefuseManifest("Invalid path: " + shownPath());
    entries.push_back(std::move(entry));
  }
  OrderEntries(entries);
  return true;
}

}  // namespace engine
