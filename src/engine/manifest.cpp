#include "engine/manifest.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <pugixml.hpp>

#include "engine/event_boxes.h"
#include "engine/path_text.h"
#include "platform/locale_compare.h"
#include "platform/text.h"

namespace engine {
namespace {

ManifestResult Refuse(ManifestResult& result, ManifestRefusal::Box box, std::string text) {
  result.entries.clear();
  result.self = File();
  result.root = ManifestRoot();
  std::string caption = box == ManifestRefusal::Box::kXmlError ? kManifestMalformedCaption : "";
  result.refusal = ManifestRefusal{box, std::move(caption), std::move(text)};
  return std::move(result);
}

ManifestResult RefuseXml(ManifestResult& result, std::string text) {
  return Refuse(result, ManifestRefusal::Box::kXmlError, std::move(text));
}

// Kept as the exceptions they always were, so the worker ends the run without its finish.
ManifestResult RefuseAsException(ManifestResult& result, std::string text) {
  return Refuse(result, ManifestRefusal::Box::kException, std::move(text));
}

// Line breaks of any kind become one line feed, and the last line gets one too; in place, since
// the text may be tens of megabytes.
void JoinLines(std::string& text) {
  if (text.find('\r') != std::string::npos) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
      char c = text[from];
      if (c == '\r') {
        if (from + 1 < text.size() && text[from + 1] == '\n') ++from;
        c = '\n';
      }
      text[to++] = c;
    }
    text.resize(to);
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
}

// What the document tree of `text` would hold at the most: every "<" that may open an element
// and every "=" that may close an attribute name. Counted before a tree is built, so that a
// hostile text cannot cost many times its size in memory.
struct NodeCounts {
  std::size_t elements = 0;
  std::size_t attributes = 0;
};
NodeCounts CountNodes(std::string_view text) {
  NodeCounts counts;
  counts.attributes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
  const char* end = text.data() + text.size();
  for (const char* at = text.data();
       (at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at))));
       ++at) {
    if (at + 1 < end && at[1] != '/' && at[1] != '!' && at[1] != '?') ++counts.elements;
  }
  return counts;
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

// Sets `entry.length` from the optional attribute "length"; false when it is there but not a
// length any file can have.
bool ReadLength(const pugi::xml_node& element, File& entry) {
  const pugi::xml_attribute length = element.attribute("length");
  if (!length) return true;
  entry.length = ParseLengthText(length.value());
  return entry.length.has_value();
}

// Sets `entry.sha256` from the optional attribute "sha256"; false when it is there but not a
// digest. It stands under a signature like the MD5 does: a bad one is a broken publication.
bool ReadSha256(const pugi::xml_node& element, File& entry) {
  const pugi::xml_attribute sha256 = element.attribute("sha256");
  if (!sha256) return true;
  entry.sha256 = ParseSha256Hex(sha256.value());
  return entry.sha256.has_value();
}

// The name of an attribute that `element` carries more than once, or nothing. XML allows each
// name once per element, but the parser keeps every copy, and a reader would take the first
// unseen (`serial="5" serial="900"`).
std::optional<std::string_view> RepeatedAttribute(const pugi::xml_node& element) {
  // Elements of a list have a handful: pairs are quicker there than sorting, and an element
  // with thousands stays at n log n.
  constexpr std::size_t kComparedInPairs = 16;
  std::size_t count = 0;
  for (pugi::xml_attribute a = element.first_attribute(); a && count <= kComparedInPairs;
       a = a.next_attribute())
    ++count;
  if (count <= kComparedInPairs) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
        if (std::strcmp(a.name(), b.name()) == 0) return a.name();
    return std::nullopt;
  }
  std::vector<std::string_view> names;
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    names.emplace_back(a.name());
  std::sort(names.begin(), names.end());
  const auto repeated = std::adjacent_find(names.begin(), names.end());
  if (repeated == names.end()) return std::nullopt;
  return *repeated;
}

std::optional<std::string> TextOf(const pugi::xml_attribute& attribute) {
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

std::string InvalidLengthText(const pugi::xml_node& element, const File& entry) {
  return "Invalid length: " + std::string(element.attribute("length").value()) + "\n" +
         platform::Utf16ToUtf8(entry.path);
}

ManifestResult Parse(std::string text, PathRules rules, EventSink& warnings) {
  ManifestResult result;
  if (text.size() > kMaxManifestBytes)
    return RefuseXml(result,
                     "The list is larger than " + std::to_string(kMaxManifestBytes >> 20) + " MB.");
  const NodeCounts counts = CountNodes(text);
  if (counts.elements > kMaxManifestElements || counts.attributes > kMaxManifestAttributes)
    return RefuseXml(result, "The list has more than " + std::to_string(kMaxManifestElements) +
                                 " elements or " + std::to_string(kMaxManifestAttributes) +
                                 " attributes.");
  JoinLines(text);
  pugi::xml_document document;
  // The text ends at its first NUL, as a zero-terminated text does; the parser works on it in
  // place.
  pugi::xml_parse_result parsed = document.load_buffer_inplace(
      text.data(), std::strlen(text.c_str()), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return RefuseXml(result, parsed.description());
  // Part of being well-formed, which the parser does not check.
  if (const pugi::xml_node repeating = document.find_node(
          [](pugi::xml_node node) { return RepeatedAttribute(node).has_value(); }))
    return RefuseXml(result, "Duplicate attribute: " + std::string(*RepeatedAttribute(repeating)));

  pugi::xml_node root = document.document_element();
  pugi::xml_node candidate = root.first_child();
  result.root = {TextOf(root.attribute("serial")), TextOf(root.attribute("expires")),
                 TextOf(root.attribute("game"))};

  if (document.find_node(
          [](pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; }))
    return RefuseXml(result, "Invalid XML (contains <timestamp />)!");

  if (std::strcmp(candidate.name(), "self") == 0) {
    // Without a path the element names no program, so there is nothing to update and nothing
    // of it (not even its hash) is used: it is skipped whole.
    std::string_view selfPath = candidate.attribute("path").value();
    if (!selfPath.empty()) {
      File& self = result.self;
      self.path = BoundedUtf16(selfPath, warnings);
      std::string_view hashText = candidate.attribute("hash").value();
      std::optional<Md5Digest> hash = ParseDigestText(hashText);
      if (!hash) return RefuseAsException(result, "Invalid hash: " + std::string(hashText));
      self.hash = *hash;
      if (!ReadSha256(candidate, self))
        return RefuseAsException(
            result, "Invalid sha256: " + std::string(candidate.attribute("sha256").value()));
      self.size = candidate.attribute("size").as_llong(-1);
      if (!IsPathInsideFolder(self.path, rules))
        return RefuseXml(result, "Invalid path: " + platform::Utf16ToUtf8(self.path));
      if (!ReadLength(candidate, self))
        return RefuseXml(result, InvalidLengthText(candidate, self));
    }
    candidate = candidate.next_sibling();
  }

  std::vector<File>& entries = result.entries;
  for (; candidate; candidate = candidate.next_sibling()) {
    File entry;
    entry.critical = std::strcmp(candidate.name(), "critical") == 0;
    entry.once = static_cast<bool>(candidate.attribute("once"));
    entry.path = BoundedUtf16(candidate.attribute("path").value(), warnings);
    std::string_view hashText = candidate.attribute("hash").value();
    entry.size = candidate.attribute("size").as_llong(0);
    if (pugi::xml_attribute stamp = candidate.attribute("timestamp")) {
      std::optional<std::uint64_t> timestamp = ParseTimestampText(stamp.value());
      if (!timestamp)
        return RefuseAsException(
            result, "'0x" + std::string(stamp.value()) + "' is not a valid integer value");
      entry.timestamp = static_cast<std::int64_t>(*timestamp);
    }

    auto shownPath = [&] { return platform::Utf16ToUtf8(entry.path); };
    std::optional<Md5Digest> hash = ParseDigestPrefix(hashText);
    if (!hash)
      return RefuseXml(result, "Invalid hash: " + std::string(hashText) + "\n" + shownPath());
    entry.hash = *hash;
    if (!ReadSha256(candidate, entry))
      return RefuseXml(
          result, "Invalid sha256: " + std::string(candidate.attribute("sha256").value()) + "\n" +
                      shownPath());
    if (!IsValidEntrySize(entry.size))
      return RefuseXml(result, "Invalid size: " + std::string(candidate.attribute("size").value()) +
                                   "\n" + shownPath());
    if (!IsPathInsideFolder(entry.path, rules))
      return RefuseXml(result, "Invalid path: " + shownPath());
    if (!ReadLength(candidate, entry))
      return RefuseXml(result, InvalidLengthText(candidate, entry));
    // A value that names no index only costs the patch: the file then comes whole.
    entry.chunks = ParseSha256Hex(candidate.attribute("chunks").value());
    entries.push_back(std::move(entry));
  }
  OrderEntries(entries);
  return result;
}

}  // namespace

Event ManifestRefusal::AsEvent() const {
  if (box == Box::kException) return RunFailed{text};
  return ManifestMalformed{text};
}

ManifestResult ParseManifest(std::string text, PathRules rules) {
  EventList warnings;
  ManifestResult result = Parse(std::move(text), rules, warnings);
  result.warnings = warnings.Take();
  return result;
}

}  // namespace engine
