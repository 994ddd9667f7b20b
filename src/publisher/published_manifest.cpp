#include "publisher/published_manifest.h"

#include <cctype>
#include <pugixml.hpp>
#include <sstream>

#include "publisher/file_time.h"

namespace publisher {
namespace {

std::string ValidHash(std::string_view text) {
  if (text.size() != 32) return {};
  std::string hash;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    hash += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hash;
}

PublishedEntry ReadEntry(const pugi::xml_node& node) {
  PublishedEntry entry;
  entry.path = node.attribute("path").as_string();
  entry.critical = std::string_view(node.name()) == "critical";
  entry.once = !node.attribute("once").empty();
  entry.hash = ValidHash(node.attribute("hash").as_string());
  entry.size = node.attribute("size").as_llong(0);
  if (!ParseTimestamp(node.attribute("timestamp").as_string(), entry.timestamp))
    entry.timestamp = 0;
  return entry;
}

}  // namespace

std::string WriteManifestXml(const PublishedManifest& manifest) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("files");
  if (manifest.self) {
    pugi::xml_node self = root.append_child("self");
    self.append_attribute("path") = manifest.self->path.c_str();
    self.append_attribute("hash") = manifest.self->hash.c_str();
    self.append_attribute("size") = static_cast<long long>(manifest.self->size);
  }
  for (const PublishedEntry& entry : manifest.entries) {
    pugi::xml_node node = root.append_child(entry.critical ? "critical" : "normal");
    node.append_attribute("path") = entry.path.c_str();
    node.append_attribute("hash") = entry.hash.c_str();
    node.append_attribute("size") = static_cast<long long>(entry.size);
    node.append_attribute("timestamp") = FormatTimestamp(entry.timestamp).c_str();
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
  pugi::xml_node child = root.first_child();
  if (child && std::string_view(child.name()) == "self") {
    result.manifest.self = ReadEntry(child);
    child = child.next_sibling();
  }
  for (; child; child = child.next_sibling())
    if (child.type() == pugi::node_element) result.manifest.entries.push_back(ReadEntry(child));
  result.ok = true;
  return result;
}

}  // namespace publisher
