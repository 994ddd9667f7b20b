// Which paths a manifest may name, decided once for both of its readers: the updater refuses
// the whole manifest, the publisher keeps the entry but deletes nothing under its name.
#include <gtest/gtest.h>

#include <string>

#include "engine/manifest.h"
#include "platform/text.h"
#include "publisher/path_rules.h"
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

// Names that Windows takes for a device or shortens: the updater built for Windows refuses
// the manifest that holds one in any part of a path, as it refuses paths leaving the folder;
// elsewhere they are names like any other. The publisher refuses them everywhere.
TEST(ManifestPaths, WindowsNamesAreRefusedUnderWindowsRulesAndByThePublisher) {
  using Fault = engine::WindowsNameFault;
  struct Case {
    std::string name;
    Fault fault;
  } cases[] = {
      {"CON", Fault::kDeviceName},
      {"con", Fault::kDeviceName},
      {"Prn", Fault::kDeviceName},
      {"aux", Fault::kDeviceName},
      {"nul.txt", Fault::kDeviceName},
      {"NUL.tar.gz", Fault::kDeviceName},
      {"nul .txt", Fault::kDeviceName},  // blanks before the extension do not count
      {"COM1", Fault::kDeviceName},
      {"com9.log", Fault::kDeviceName},
      {"LPT1", Fault::kDeviceName},
      {"lpt5.dat", Fault::kDeviceName},
      {"COM¹", Fault::kDeviceName},
      {"lpt³.txt", Fault::kDeviceName},
      {"name.", Fault::kTrailingDotOrSpace},
      {"name ", Fault::kTrailingDotOrSpace},
      {"a.txt.", Fault::kTrailingDotOrSpace},
      {"...", Fault::kTrailingDotOrSpace},
      {"con.", Fault::kTrailingDotOrSpace},
      // Names that merely look alike.
      {"console", Fault::kNone},
      {"conx.txt", Fault::kNone},
      {"xcon", Fault::kNone},
      {"nul_", Fault::kNone},
      {"null.txt", Fault::kNone},
      {"file.con", Fault::kNone},
      {"com10", Fault::kNone},
      {"com0", Fault::kNone},
      {"lpt", Fault::kNone},
      {"com1x.txt", Fault::kNone},
      {"com⁴", Fault::kNone},  // only the superscripts 1, 2 and 3 count as digits
      {".nul", Fault::kNone},
      {"..c", Fault::kNone},
      {" leading blank", Fault::kNone},
      {"a. b", Fault::kNone},
  };
  for (const Case& c : cases) {
    const std::string& name = c.name;
    SCOPED_TRACE(name);
    EXPECT_EQ(engine::FindWindowsNameFault(name), c.fault);
    EXPECT_EQ(engine::FindWindowsNameFault(platform::Utf8ToUtf16(name)), c.fault);

    const bool refused = c.fault != Fault::kNone;
    for (const std::string& path : {"data\\" + name, name + "\\x.bin", "a/" + name + "/b"}) {
      SCOPED_TRACE(path);
      const engine::ManifestResult windows =
          engine::ParseManifest(WithEntry(path), engine::PathRules::kWindows);
      if (refused) {
        ASSERT_TRUE(windows.refusal);
        EXPECT_EQ(windows.refusal->caption, "Error in XML file!");
        EXPECT_EQ(windows.refusal->text, "Invalid path: " + path);
      } else {
        EXPECT_TRUE(windows) << windows.refusal->text;
      }
      const engine::ManifestResult self =
          engine::ParseManifest(WithSelf(path), engine::PathRules::kWindows);
      EXPECT_EQ(static_cast<bool>(self.refusal), refused);
      const engine::ManifestResult portable =
          engine::ParseManifest(WithEntry(path), engine::PathRules::kPortable);
      EXPECT_TRUE(portable) << portable.refusal->text;
      // What the updater of this build does.
      EXPECT_EQ(static_cast<bool>(engine::ParseManifest(WithEntry(path)).refusal),
                refused && engine::kHostPathRules == engine::PathRules::kWindows);
    }

    const std::string why = publisher::PathRefusal("data/" + name);
    if (refused) {
      EXPECT_NE(why.find("\"" + name + "\""), std::string::npos) << why;
      EXPECT_NE(why.find(c.fault == Fault::kDeviceName ? "a device name on Windows"
                                                       : "ends in a dot or a blank"),
                std::string::npos)
          << why;
    } else {
      EXPECT_EQ(why, "");
    }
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
