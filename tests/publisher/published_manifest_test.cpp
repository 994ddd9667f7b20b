/*
 * Pins the exact XML text that WriteManifestXml produces and what ReadManifestXml makes of that
 * text and of hand-written documents. Several tests build a PublishedManifest, write it, search or
 * compare the text, then read it back and compare fields; the others feed literal XML straight to
 * the reader. The reader has two outcomes to keep apart: XML that does not parse gives ok == false
 * with an error text, while a value it cannot use only leaves that field empty or zero with ok
 * still true. FormatExpiryText is checked alone, and no state is shared between tests.
 */
#include "publisher/published_manifest.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/manifest_format.h"

namespace publisher {
namespace {

// The whole document is compared as one string, so attribute order, indentation, the space before
// "/>" and the final newline are all part of what is checked.
TEST(WriteManifestXml, WritesSelfFirstThenEntriesWithEscapedValues) {
  PublishedManifest manifest;
  // The initialisers are positional: path, critical, once, hash, size, timestamp, length.
  // Reordering the three numeric fields in PublishedEntry would still compile but move these
  // values to other attributes.
  manifest.self =
      PublishedEntry{"updater", false, false, "0123456789abcdef0123456789abcdef", 81234, 0, 200112};
  // The flags choose the markup: critical picks <critical> over <normal>, and once adds a closing
  // once="once". Timestamps are written as upper-case hex without a prefix, so 0x1D9F0A becomes
  // "1D9F0A", while size and length are decimal. In the second path "&" and "<" are escaped but
  // ">" and the apostrophes stay as they are.
  manifest.entries = {
      {"bin\\game", true, false, "00112233445566778899aabbccddeeff", 52311, 0x1DC6F3A2B4C5D6EULL,
       131072},
      {"cfg\\a&b <c> 'd'.cfg", false, true, "ffeeddccbbaa99887766554433221100", 311, 0x1D9F0A},
      {"Ünïcode dir\\文件", false, false, "0123456789abcdef0123456789abcdef", 14, 1},
  };
  // "length" only where it is known.
  EXPECT_EQ(WriteManifestXml(manifest),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<files>\n"
            "  <self path=\"updater\" hash=\"0123456789abcdef0123456789abcdef\" size=\"81234\" "
            "length=\"200112\" />\n"
            "  <critical path=\"bin\\game\" hash=\"00112233445566778899aabbccddeeff\" "
            "size=\"52311\" length=\"131072\" timestamp=\"1DC6F3A2B4C5D6E\" />\n"
            "  <normal path=\"cfg\\a&amp;b &lt;c> 'd'.cfg\" "
            "hash=\"ffeeddccbbaa99887766554433221100\" size=\"311\" timestamp=\"1D9F0A\" "
            "once=\"once\" />\n"
            "  <normal path=\"Ünïcode dir\\文件\" hash=\"0123456789abcdef0123456789abcdef\" "
            "size=\"14\" timestamp=\"1\" />\n"
            "</files>\n");
}

TEST(ReadManifestXml, ReadsBackWhatWasWritten) {
  PublishedManifest manifest;
  manifest.self = PublishedEntry{"bin\\updater", false, false, std::string(32, 'a'), 7, 0, 5};
  // The path holds double quotes, which would end the attribute early if written raw. The
  // timestamp ~0ULL >> 1 is 0x7FFFFFFFFFFFFFFF, so all 63 low bits must survive the trip through
  // hex.
  manifest.entries = {{"x\\\"q\" & <y>", true, true, std::string(32, 'b'), 9, ~0ULL >> 1, 0}};
  ManifestReadResult read = ReadManifestXml(WriteManifestXml(manifest));
  ASSERT_TRUE(read.ok) << read.error;
  // Must stop the test here, because the next lines dereference the optional.
  ASSERT_TRUE(read.manifest.self);
  EXPECT_EQ(read.manifest.self->path, "bin\\updater");
  EXPECT_EQ(read.manifest.self->hash, std::string(32, 'a'));
  EXPECT_EQ(read.manifest.self->size, 7);
  EXPECT_EQ(read.manifest.self->length, 5);
  ASSERT_EQ(read.manifest.entries.size(), 1u);
  const PublishedEntry& entry = read.manifest.entries[0];
  EXPECT_EQ(entry.path, "x\\\"q\" & <y>");
  EXPECT_TRUE(entry.critical);
  EXPECT_TRUE(entry.once);
  EXPECT_EQ(entry.timestamp, ~0ULL >> 1);
  // A length of 0 is not written, and a missing attribute reads back as 0, so zero means "not
  // known" on both sides.
  EXPECT_EQ(entry.length, 0);
}

TEST(ManifestChunks, FollowLengthAndReadBackOnlyWhenTheyNameADigest) {
  // The fill letter has to be a hex digit: 64 of them form a well-formed digest, which a letter
  // past "f" would not.
  const std::string digest(64, 'c');
  PublishedManifest manifest;
  manifest.entries = {{"big", false, false, std::string(32, 'a'), 9, 1, 3 << 20, digest}};
  const std::string xml = WriteManifestXml(manifest);
  // One search string spans three attributes, so it also proves that nothing stands between
  // length, chunks and timestamp. 3 << 20 is 3145728.
  EXPECT_NE(xml.find("length=\"3145728\" chunks=\"" + digest + "\" timestamp="), std::string::npos)
      << xml;

  // Exactly 64 hex digits are accepted, and upper case is folded to lower. The last three rows
  // have 63 digits, 65 digits and a leading "g", and each must read as empty.
  const struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde", ""},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefa", ""},
      {"g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""},
  };
  for (const Case& c : cases) {
    ManifestReadResult read =
        ReadManifestXml(std::string("<files><normal path='a' chunks='") + c.value + "'/></files>");
    // A malformed digest must not fail the read: the entry is still listed, only without its
    // chunks value.
    ASSERT_TRUE(read.ok) << c.value;
    ASSERT_EQ(read.manifest.entries.size(), 1u);
    EXPECT_EQ(read.manifest.entries[0].chunks, c.expected) << c.value;
  }
}

TEST(ManifestSha256, FollowsHashAndReadsBackOnlyWhenItIsADigest) {
  const std::string digest(64, 'd');
  PublishedManifest manifest;
  manifest.self = PublishedEntry{"updater", false, false, std::string(32, 'a'), 7, 0, 5};
  // Set by name because the positional list above stops before it.
  manifest.self->sha256 = digest;
  manifest.entries = {{"big", false, false, std::string(32, 'b'), 9, 1, 3 << 20, digest}};
  manifest.entries[0].sha256 = digest;
  const std::string xml = WriteManifestXml(manifest);
  EXPECT_NE(xml.find("<self path=\"updater\" hash=\"" + std::string(32, 'a') + "\" sha256=\"" +
                     digest + "\" size=\"7\" length=\"5\" />"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<normal path=\"big\" hash=\"" + std::string(32, 'b') + "\" sha256=\"" +
                     digest + "\" size=\"9\" length=\"3145728\" chunks=\"" + digest + "\""),
            std::string::npos)
      << xml;
  const ManifestReadResult back = ReadManifestXml(xml);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.manifest.self->sha256, digest);
  EXPECT_EQ(back.manifest.entries.at(0).sha256, digest);

  const struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde", ""},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0", ""},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg", ""},
  };
  for (const Case& c : cases) {
    // Each value is tried on both element names, since the digest must be judged alike for the
    // updater's own entry and for a listed file.
    for (const char* element : {"self", "normal"}) {
      const ManifestReadResult read = ReadManifestXml(
          std::string("<files><") + element + " path='a' sha256='" + c.value + "'/></files>");
      ASSERT_TRUE(read.ok) << c.value;
      // A "self" element lands in manifest.self and a "normal" one in entries, so this picks
      // whichever was filled. If neither was, at(0) throws and the test fails instead of reading
      // past the end.
      const PublishedEntry& entry =
          read.manifest.self ? *read.manifest.self : read.manifest.entries.at(0);
      EXPECT_EQ(entry.sha256, c.expected) << element << " " << c.value;
    }
  }
}

TEST(ManifestRoot, WritesSerialExpiryAndGameInThatOrderOnlyWhenSet) {
  // With no entries the root closes itself, hence "<files />". The third row takes the serial to
  // its highest value, 2^63 - 1, and puts quotes and "&" in the game path.
  const struct Case {
    std::optional<std::uint64_t> serial;
    std::optional<std::string> expires;
    std::optional<std::string> game;
    const char* root;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "<files />"},
      {1, std::nullopt, std::nullopt, "<files serial=\"1\" />"},
      {engine::kMaxSerial, "2030-01-02T03:04:05Z", "sys\\g & \"q\"",
       "<files serial=\"9223372036854775807\" expires=\"2030-01-02T03:04:05Z\" "
       "game=\"sys\\g &amp; &quot;q&quot;\" />"},
      {std::nullopt, std::nullopt, "system/game", "<files game=\"system/game\" />"},
  };
  for (const Case& c : cases) {
    PublishedManifest manifest;
    manifest.serial = c.serial;
    manifest.expires = c.expires;
    manifest.game = c.game;
    const std::string xml = WriteManifestXml(manifest);
    // The newlines on both sides make this match the complete root line, so an unexpected extra
    // attribute fails it too.
    EXPECT_NE(xml.find(std::string("\n") + c.root + "\n"), std::string::npos) << xml;
    const ManifestReadResult read = ReadManifestXml(xml);
    ASSERT_TRUE(read.ok) << xml;
    // These compare optionals, so an attribute that was not written must read back as absent, not
    // as 0 or an empty string.
    EXPECT_EQ(read.manifest.serial, c.serial) << xml;
    EXPECT_EQ(read.manifest.expires, c.expires) << xml;
    EXPECT_EQ(read.manifest.game, c.game) << xml;
  }
}

TEST(FormatExpiryText, WritesTheUtcSecond) {
  // The rows cover the epoch, a leap day in a century year, the last second of a year, and 3650
  // days after 2100-01-01. That last span holds two leap days, 2104 and 2108, as 2100 has none, so
  // it ends two days short of 2110, on 2109-12-30.
  const struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1767225599, "2025-12-31T23:59:59Z"},
      {4102444800 + 3650 * 86400LL, "2109-12-30T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatExpiryText(c.seconds), c.text) << c.seconds;
}

// The root's name does not matter here. A self element counts as the updater's entry only ahead of
// the other elements: in the fourth row it follows a normal one and becomes a second ordinary
// entry. Text and CDATA between elements are skipped.
TEST(ReadManifestXml, DistrustsWhatItCannotReadInsteadOfFailing) {
  struct Case {
    const char* xml;
    std::size_t entries;
    bool self;
    // A null pointer means the first entry is not examined, while "" demands that its hash was
    // dropped, as for 4 or 33 digits.
    const char* firstHash;  // of the first entry
    // Read as hex without a prefix in either case, so '1d9f0a' gives 0x1D9F0A; 'zz' gives 0.
    std::uint64_t firstTimestamp;
    // A size may carry a hex prefix: '0x10' gives 16.
    std::int64_t firstSize;
  } cases[] = {
      {"<r><normal path='a' hash='0123456789ABCDEF0123456789abcdef' size='0x10' "
       "timestamp='1d9f0a'/></r>",
       1, false, "0123456789abcdef0123456789abcdef", 0x1D9F0A, 16},
      {"<r><normal path='a' hash='0123' size='5' timestamp='zz'/></r>", 1, false, "", 0, 5},
      {"<r><normal path='a' hash='0123456789abcdef0123456789abcdef0' size='5'/></r>", 1, false, "",
       0, 5},
      {"<r><normal path='a'/><self path='u' hash='0123456789abcdef0123456789abcdef'/></r>", 2,
       false, "", 0, 0},
      {"<r><self path='u' hash='x'/>text<![CDATA[c]]><critical path='b' size='3'/></r>", 1, true,
       "", 0, 3},
      // A self element without a path is no self entry, for the updater too.
      {"<r><self hash='0123456789abcdef0123456789abcdef'/><normal path='a'/></r>", 1, false,
       nullptr, 0, 0},
      {"<r><self path='' hash='0123456789abcdef0123456789abcdef'/></r>", 0, false, nullptr, 0, 0},
      {"<r/>", 0, false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    ManifestReadResult read = ReadManifestXml(c.xml);
    ASSERT_TRUE(read.ok) << c.xml;
    EXPECT_EQ(read.manifest.entries.size(), c.entries) << c.xml;
    EXPECT_EQ(read.manifest.self.has_value(), c.self) << c.xml;
    // Also keeps front() below from being called on an empty list, which would be undefined.
    if (!c.firstHash) continue;
    const PublishedEntry& first = read.manifest.entries.front();
    EXPECT_EQ(first.hash, c.firstHash) << c.xml;
    EXPECT_EQ(first.timestamp, c.firstTimestamp) << c.xml;
    EXPECT_EQ(first.size, c.firstSize) << c.xml;
  }
}

TEST(ReadManifestXml, ReportsTheParsersDescription) {
  // The error texts are matched word for word, so a parser that phrases them differently breaks
  // these rows. A declaration with no element after it is reported just like empty input.
  struct Case {
    const char* xml;
    const char* error;
  } cases[] = {
      {"", "No document element found"},
      {"<r><normal></r>", "Start-end tags mismatch"},
      {"<?xml version='1.0'?>", "No document element found"},
  };
  for (const Case& c : cases) {
    ManifestReadResult read = ReadManifestXml(c.xml);
    EXPECT_FALSE(read.ok) << c.xml;
    EXPECT_EQ(read.error, c.error) << c.xml;
  }
}

}  // namespace
}  // namespace publisher
