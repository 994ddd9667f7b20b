/*
 * Turns a manifest into XML text and back. Reading is lenient about attributes: a digest or time
 * stamp that does not parse becomes empty or zero and the entry is kept, while a document that
 * does not parse comes back as an error text rather than an exception. Writing puts the self entry
 * first, the one place where reading looks for it, and leaves out optional attributes that have no
 * value.
 */
#include "publisher/published_manifest.h"

#include <ctime>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/manifest_format.h"
#include "engine/sha256.h"

namespace publisher {
namespace {

PublishedEntry ReadEntry(const pugi::xml_node& node) {
  PublishedEntry entry;
  entry.path = node.attribute("path").as_string();
  // A path that leads out of the folder is not dropped here, only marked, so callers have to look
  // at this flag.
  entry.contained = engine::IsPathInsideFolder(entry.path);
  entry.critical = std::string_view(node.name()) == "critical";
  // The presence of the attribute counts, whatever its value.
  entry.once = !node.attribute("once").empty();
  std::optional<engine::Md5Digest> digest = engine::ParseDigestText(node.attribute("hash").value());
  // The text is rebuilt from the parsed digest; a hash that does not parse leaves it empty.
  entry.hash = digest ? engine::DigestHex(*digest) : std::string();
  entry.size = node.attribute("size").as_llong(0);
  entry.timestamp = engine::ParseTimestampText(node.attribute("timestamp").value()).value_or(0);
  if (pugi::xml_attribute length = node.attribute("length"))
    entry.length = engine::ParseLengthText(length.value());
  if (std::optional<engine::Sha256Digest> chunks =
          engine::ParseSha256Hex(node.attribute("chunks").value()))
    entry.chunks = engine::Sha256Hex(*chunks);
  if (std::optional<engine::Sha256Digest> sha256 =
          engine::ParseSha256Hex(node.attribute("sha256").value()))
    entry.sha256 = engine::Sha256Hex(*sha256);
  return entry;
}

// The attributes every entry and the self entry share, in their one order.
void WriteDigests(pugi::xml_node& node, const PublishedEntry& entry) {
  node.append_attribute("path") = entry.path.c_str();
  node.append_attribute("hash") = entry.hash.c_str();
  if (!entry.sha256.empty()) node.append_attribute("sha256") = entry.sha256.c_str();
  node.append_attribute("size") = static_cast<long long>(entry.size);
  if (entry.length) node.append_attribute("length") = static_cast<long long>(*entry.length);
}

}  // namespace

std::string FormatExpiryText(std::int64_t unixSeconds) {
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  char text[32];
  // "2030-01-31T08:05:09Z" has 20 characters; a year of five digits gives 21 and is refused, as is
  // a time gmtime_r cannot represent.
  if (!::gmtime_r(&seconds, &utc) ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) != 20)
    throw std::range_error("expiry time out of range: " + std::to_string(unixSeconds));
  return text;
}

std::string WriteManifestXml(const PublishedManifest& manifest) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("files");
  if (manifest.serial)
    root.append_attribute("serial") = static_cast<unsigned long long>(*manifest.serial);
  if (manifest.expires) root.append_attribute("expires") = manifest.expires->c_str();
  if (manifest.game) root.append_attribute("game") = manifest.game->c_str();
  if (manifest.self) {
    pugi::xml_node self = root.append_child("self");
    WriteDigests(self, *manifest.self);
  }
  for (const PublishedEntry& entry : manifest.entries) {
    pugi::xml_node node = root.append_child(entry.critical ? "critical" : "normal");
    WriteDigests(node, entry);
    // Chunks, time stamp and "once" are written for listed entries only; the self entry goes out
    // without them.
    if (!entry.chunks.empty()) node.append_attribute("chunks") = entry.chunks.c_str();
    node.append_attribute("timestamp") = engine::FormatTimestampText(entry.timestamp).c_str();
    if (entry.once) node.append_attribute("once") = "once";
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

ManifestReadResult ReadManifestXml(std::string_view xml) {
  ManifestReadResult result;
  pugi::xml_document document;
  pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    result.error = parsed.description();
    return result;
  }
  pugi::xml_node root = document.document_element();
  if (!root) {
    result.error = "No document element found";
    return result;
  }
  result.manifest.serial = engine::ParseSerialText(root.attribute("serial").value());
  // An attribute that is present but empty sets an empty string, which stays distinct from an
  // absent one.
  if (pugi::xml_attribute expires = root.attribute("expires"))
    result.manifest.expires = expires.value();
  if (pugi::xml_attribute game = root.attribute("game")) result.manifest.game = game.value();
  // Only the first child can be the self entry; a "self" further down is read as an ordinary
  // entry.
  pugi::xml_node child = root.first_child();
  if (child && std::string_view(child.name()) == "self") {
    // With an empty path no self entry is set, but the node is still stepped over so that it does
    // not land among the entries.
    if (*child.attribute("path").value()) result.manifest.self = ReadEntry(child);
    child = child.next_sibling();
  }
  // Stray text between elements is skipped; an element is taken whatever its name.
  for (; child; child = child.next_sibling())
    if (child.type() == pugi::node_element) result.manifest.entries.push_back(ReadEntry(child));
  result.ok = true;
  return result;
}

}  // namespace publisher
