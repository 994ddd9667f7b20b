/*
 * Checks the rules a file entry's fields follow: which hash texts are taken, how time stamps and
 * paths are ordered, and how over-long text is cut. The entry tests build File values directly and
 * compare the results. The text tests convert strings through a shared event sink and then look at
 * the recorded boxes, so the record has to be cleared before each conversion.
 */
#include "engine/file_record.h"

#include <gtest/gtest.h>

#include "engine/path_text.h"
#include "engine_fixture.h"
#include "platform/exception.h"
#include "platform/main_thread.h"

namespace engine {
namespace {

TEST(FileRecord, HashTextOfAnEntryTakesTheFirst32Digits) {
  File entry(false, false, u"a", "0123456789ABCDEF0123456789abcdef", 1, 0);
  EXPECT_EQ(DigestHex(entry.hash), "0123456789abcdef0123456789abcdef");
  // A 33rd character is ignored when an entry is built ...
  File longer(false, false, u"a", "0123456789ABCDEF0123456789abcdefX", 1, 0);
  EXPECT_EQ(longer.hash, entry.hash);
  // ... and refused by ParseHashText.
  File self;
  EXPECT_THROW(ParseHashText(self, "0123456789ABCDEF0123456789abcdefX"), platform::Exception);
}

TEST(FileRecord, InvalidHashTextsAreRefusedWithTheText) {
  // The last three have 32 characters each, so only the character test can refuse them: at the
  // end, at the start, and for a leading blank.
  const char* invalid[] = {"", "0123", "0123456789abcdef0123456789abcdeg",
                           "g123456789abcdef0123456789abcdef", " 123456789abcdef0123456789abcdef"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    File entry;
    try {
      ParseHashText(entry, text);
      FAIL() << "accepted";
    } catch (const platform::Exception& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Invalid hash: ") + text);
    }
    // The constructor refuses the same texts, so an entry never exists with a half-read hash.
    EXPECT_THROW(File(false, false, u"a", text, 1, 0), platform::Exception);
  }
}

TEST(FileRecord, TimestampsCompareAsDoublesOfTheirBits) {
  EXPECT_LT(TimestampValue(1), TimestampValue(2));
  // The top bit set reads as a negative number.
  EXPECT_LT(TimestampValue(static_cast<std::int64_t>(0x8000000000000001ULL)), TimestampValue(1));
  // Beyond the infinity pattern: not a number, every comparison false.
  const double nan = TimestampValue(0x7FF0000000000001LL);
  // Both directions are checked because with NaN the failure of one comparison does not imply the
  // other: code may not rewrite !(a <= b) as a > b.
  EXPECT_FALSE(nan <= TimestampValue(5));
  EXPECT_FALSE(nan > TimestampValue(5));
}

TEST(FileRecord, PathOrderIgnoresCaseAndPutsTheEmptyPathFirst) {
  auto entry = [](const char16_t* path) {
    File file;
    file.path = path;
    return file;
  };
  EXPECT_TRUE(FilePathLess(entry(u""), entry(u"a")));
  EXPECT_FALSE(FilePathLess(entry(u"a"), entry(u"")));
  // False in both orders means the two spellings count as equal, as a sort or a search needs.
  EXPECT_FALSE(FilePathLess(entry(u"Data\\A.bin"), entry(u"data\\a.BIN")));
  EXPECT_FALSE(FilePathLess(entry(u"data\\a.BIN"), entry(u"Data\\A.bin")));
  // By plain character codes 'B' (0x42) would come before 'a' (0x61), and this would fail.
  EXPECT_TRUE(FilePathLess(entry(u"apple"), entry(u"Banana")));
  EXPECT_TRUE(FilePathLess(entry(u"Apple"), entry(u"banana")));
}

class PathText : public testing_support::BoxRecordingTest {
 protected:
  ShownEvents shown;
};

TEST_F(PathText, LimitsAndWarnings) {
  struct Case {
    std::size_t asciiLength;
    std::size_t wideLength;
    bool warned;
  } cases[] = {{8190, 8190, false}, {8191, 8191, true}, {9000, 8191, true}};
  // The warning starts when the result reaches the cap of 8191, not when something is lost: 8191
  // characters come back whole and still warn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asciiLength);
    boxes->Clear();
    std::string text(c.asciiLength, 'x');
    EXPECT_EQ(BoundedUtf16(text, shown).size(), c.wideLength);
    ASSERT_EQ(boxes->All().size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(boxes->All()[0].caption, "Warning");
      EXPECT_EQ(boxes->All()[0].text, "Too long: \"" + text + "\"");
    }
  }

  boxes->Clear();
  EXPECT_EQ(BoundedUtf8(std::u16string(4094, u'x'), shown).size(), 4094u);
  EXPECT_TRUE(boxes->All().empty());
  EXPECT_EQ(BoundedUtf8(std::u16string(4095, u'x'), shown).size(), 4095u);
  EXPECT_EQ(boxes->All().size(), 1u);
  // Two-byte letters: the cut falls before a letter whose bytes would not all fit.
  boxes->Clear();
  // 3000 letters need 6000 bytes. Under the cap of 4095, 2047 letters fill 4094, and the next
  // would end at byte 4096.
  const std::string cut = BoundedUtf8(std::u16string(3000, u'\u00e9'), shown);
  EXPECT_EQ(cut.size(), 4094u);
  EXPECT_EQ(boxes->All().size(), 1u);
}

}  // namespace
}  // namespace engine
