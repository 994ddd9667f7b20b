// Which paths a manifest may name, decided once for both of its readers: the updater refuses
// the whole manifest, the publisher keeps the entry but deletes nothing under its name.
#include <gtest/gtest.h>

#include <string>

#include "engine/manifest.h"
#include "platform/text.h"
#include "publisher/published_manifest.h"

namespace {

constexpr const char* kHash = "0123456789abcdef0123456789abcdef";

std::string WithEntry(const std::string& path) {
  return "<files><normal path=\"" + path + "\" hash=\"" + kHash + "\" size=\"1\"/></files>";
}

std::string WithSelf(const std::string& path) {
  return "<files><self path=\"" + path + "\" hash=\"" + kHash + "\" size=\"1\"/></files>";
}

TEST(ManifestPaths, BothReadersDecideAlike) {
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"a.txt", true},
      {"sub dir\\b\\c.txt", true},
      {"mixed/forms\\x", true},
      {"a..b\\..c", true},  // dots inside names are names
      {"Ünïcode\\文件", true},
      {"", false},
      // Leaving the folder.
      {"..", false},
      {"..\\etc\\passwd", false},
      {"a\\..\\..\\b", false},
      {"data/../../x", false},
      {"a\\..", false},
      {"/etc/passwd", false},
      {"\\root", false},
      {"\\\\server\\share\\x", false},
      {"//server/x", false},
      {"C:\\windows\\x", false},
      {"c:x", false},
      {"file:stream", false},
      {"sub\\a:b", false},
      // Another spelling of a path, which would slip past the case-blind de-duplication of
      // entries, or a folder: a "." part, an empty part, a trailing separator.
      {".", false},
      {".\\a", false},
      {"a\\.\\b", false},
      {"a/./b", false},
      {"a\\.", false},
      {"a\\\\b", false},
      {"a//b", false},
      {"trailing\\", false},
      {"trailing/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);

    const engine::ManifestResult entry = engine::ParseManifest(WithEntry(c.path));
    if (c.inside) {
      ASSERT_TRUE(entry) << entry.refusal->text;
      ASSERT_EQ(entry.entries.size(), 1u);
      EXPECT_EQ(entry.entries[0].path, platform::Utf8ToUtf16(c.path));
    } else {
      ASSERT_TRUE(entry.refusal);
      EXPECT_EQ(entry.refusal->caption, "Error in XML file!");
      EXPECT_EQ(entry.refusal->text, "Invalid path: " + c.path);
    }

    publisher::ManifestReadResult published = publisher::ReadManifestXml(WithEntry(c.path));
    ASSERT_TRUE(published.ok);
    ASSERT_EQ(published.manifest.entries.size(), 1u);
    EXPECT_EQ(published.manifest.entries[0].contained, c.inside);

    // An empty self path is a case of its own (manifest and published manifest tests).
    if (c.path.empty()) continue;
    const engine::ManifestResult self = engine::ParseManifest(WithSelf(c.path));
    if (c.inside) {
      ASSERT_TRUE(self) << self.refusal->text;
      EXPECT_EQ(self.self.path, platform::Utf8ToUtf16(c.path));
    } else {
      ASSERT_TRUE(self.refusal);
      EXPECT_EQ(self.refusal->caption, "Error in XML file!");
      EXPECT_EQ(self.refusal->text, "Invalid path: " + c.path);
    }
    published = publisher::ReadManifestXml(WithSelf(c.path));
    ASSERT_TRUE(published.ok);
    ASSERT_TRUE(published.manifest.self);
    EXPECT_EQ(published.manifest.self->contained, c.inside);
  }
}

TEST(ManifestPaths, ANulNeverPasses) {
  // No XML attribute can carry one (a reference to NUL ends the text), but a path from
  // anywhere else is held to the same rule.
  EXPECT_FALSE(engine::IsPathInsideFolder(std::string_view("nul\0byte", 8)));
  EXPECT_FALSE(engine::IsPathInsideFolder(std::u16string_view(u"nul\0byte", 8)));
  EXPECT_TRUE(engine::IsPathInsideFolder(std::string_view("nul byte")));
}

}  // namespace
