// Manifests written to hurt: each is refused, or read within bounded memory, and nothing is
// ever written outside the install folder. The text is capped at 64 MiB, and what its tree
// could hold is counted before the tree is built.
#include <gtest/gtest.h>

#include "engine/event_boxes.h"
#include "engine/manifest.h"
#include "engine_fixture.h"

namespace engine {
namespace {

constexpr const char* kHash = "0123456789abcdef0123456789abcdef";

std::string Entry(const std::string& path) {
  return "<normal path=\"" + path + "\" hash=\"" + kHash + "\" size=\"10\"/>";
}

class HostileManifest : public testing_support::BoxRecordingTest {
 protected:
  // Reads the manifest; returns the texts of the boxes its result asks for, in order.
  std::vector<std::string> Read(const std::string& xml, std::size_t* entryCount = nullptr) {
    boxes->Clear();
    const ManifestResult read = ParseManifest(xml);
    EXPECT_TRUE(boxes->All().empty()) << "the reader showed a box itself";
    if (entryCount) *entryCount = read ? read.entries.size() : 0;
    std::vector<std::string> texts;
    const resources::MessageList shipped = resources::ShippedMessageTable(resources::kEnglishBase);
    for (const Event& warning : read.warnings) {
      const platform::BoxMessage box = BoxFor(warning, shipped, resources::kEnglishBase);
      texts.push_back(box.caption + ": " + box.text);
    }
    if (read.refusal) texts.push_back(read.refusal->caption + ": " + read.refusal->text);
    return texts;
  }
};

TEST_F(HostileManifest, PathsThatLeaveTheFolderAreRefused) {
  const char* paths[] = {"..",         "..\\..\\etc\\passwd",
                         "a/../../b",  "/etc/passwd",
                         "\\Windows",  "C:\\Windows\\x.dll",
                         "C:x.dll",    "\\\\server\\share\\x",
                         "//server/x", "a\\..",
                         "file:stream"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const auto texts = Read("<f>" + Entry(path) + "</f>");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Error in XML file!: Invalid path: ", 0), 0u) << texts[0];
  }
}

TEST_F(HostileManifest, ACharacterReferenceToNulEndsTheName) {
  const ManifestResult read = ParseManifest("<f>" + Entry("data&#0;\\..\\..\\x") + "</f>");
  ASSERT_TRUE(read);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].path, u"data");
}

// The Windows build refuses them (the path rules' own table covers that).
TEST_F(HostileManifest, NamesReservedOnWindowsAreOrdinaryNamesHere) {
#ifdef _WIN32
  GTEST_SKIP() << "device names are refused on Windows";
#endif
  std::size_t count = 0;
  EXPECT_TRUE(
      Read("<f>" + Entry("CON") + Entry("nul.txt") + Entry("COM1\\LPT1.dat") + "</f>", &count)
          .empty());
  EXPECT_EQ(count, 3u);
}

TEST_F(HostileManifest, LongTextsAreCutAndTheirWarningStaysSmall) {
  // A 60 MB attribute: the path is cut to what a path can hold, the warning quotes a part.
  const std::string huge(60'000'000, 'x');
  std::size_t count = 0;
  const auto texts = Read("<f>" + Entry(huge) + "</f>", &count);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Warning: Too long: \"xxx", 0), 0u);
  EXPECT_LT(texts[0].size(), 30'000u);
}

TEST_F(HostileManifest, EntitiesAreNotExpanded) {
  // The parser reads no document type definitions: no entity can multiply the text.
  const std::string xml =
      "<!DOCTYPE f [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><f>" +
      Entry("&c;") + "</f>";
  const ManifestResult read = ParseManifest(xml);
  ASSERT_TRUE(read);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].path, u"&c;");
}

TEST_F(HostileManifest, DeepNestingAndManyEntriesAreHandled) {
  // Nearly a million nested elements: refused by the hash rule, without recursion.
  std::string deep = "<f>";
  for (int i = 0; i < 999'999; ++i) deep += "<e>";
  for (int i = 0; i < 999'999; ++i) deep += "</e>";
  deep += "</f>";
  const auto texts = Read(deep);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Error in XML file!: Invalid hash: ", 0), 0u);

  // As many entries as 64 MB of XML can carry are read and ordered.
  std::string many = "<f>";
  const int entries = 600'000;
  many.reserve(64'000'000);
  for (int i = 0; i < entries; ++i)
    many += Entry("d" + std::to_string(i % 997) + "\\f" + std::to_string(i));
  many += "</f>";
  ASSERT_LE(many.size(), kMaxManifestBytes);
  std::size_t count = 0;
  EXPECT_TRUE(Read(many, &count).empty());
  EXPECT_EQ(count, static_cast<std::size_t>(entries));
}

TEST_F(HostileManifest, TextsBeyondTheBoundsAreRefusedBeforeATreeIsBuilt) {
  const std::string tooMany = "The list has more than 1000000 elements or 6000000 attributes.";
  struct {
    const char* name;
    std::string xml;
    std::string text;
  } cases[] = {
      {"over 64 MB", "<f>" + std::string(kMaxManifestBytes, ' ') + "</f>",
       "The list is larger than 64 MB."},
      {"a million and one elements",
       [] {
         std::string xml = "<f>";
         for (int i = 0; i < 1'000'000; ++i) xml += "<a/>";
         return xml + "</f>";
       }(),
       tooMany},
      {"six million and one attributes",
       [] {
         std::string xml = "<f a=\"\"";
         for (int i = 0; i < 6'000'000; ++i) xml += " b=\"\"";
         return xml + "/>";
       }(),
       tooMany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.xml), std::vector<std::string>{"Error in XML file!: " + c.text});
  }
}

}  // namespace
}  // namespace engine
