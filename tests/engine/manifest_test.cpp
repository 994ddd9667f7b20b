/*
 * Checks how manifest XML is read into an ordered list of entries, a self entry and root
 * attributes, or into one refusal. Small string builders assemble the XML, tables pair each text
 * with its expected result, and the loops parse every row and compare. Refusals come in two kinds,
 * which the tests keep apart: a box with a caption, for most faults, and an exception without one,
 * for a bad timestamp or a bad digest on the self entry. The fixture records the boxes shown, so
 * the tests can also require that parsing itself shows none.
 */
#include "engine/manifest.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/main_thread.h"
#include "platform/text.h"

namespace engine {
namespace {

// The hash shared by the valid entries, 32 hexadecimal digits. It is in lower case because the
// digests read back are compared in that form, even when the XML has them in upper case.
constexpr const char* H = "0123456789abcdef0123456789abcdef";
// A chunk index's SHA-256.
constexpr const char* C = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Builds a self-closing element. The attribute text goes in unescaped and unchecked, which lets
// rows write duplicate, missing or malformed attributes; a character special to XML has to be
// escaped by the caller.
std::string Entry(const std::string& element, const std::string& attributes) {
  return "<" + element + " " + attributes + "/>";
}

// The root gets no attributes here, so tests that need a serial, expiry or game write the files
// tag by hand.
std::string Doc(const std::string& children) {
  return "<files>" + children + "</files>";
}

// A valid entry by default. Passing extra replaces the size as well, so a row that adds another
// attribute has to repeat size="1", and Normal("a", "") is the entry without a size.
std::string Normal(const std::string& path, const std::string& extra = "size=\"1\"") {
  return Entry("normal", "path=\"" + path + "\" hash=\"" + H + "\" " + extra);
}

// The defaults match what Normal(path) yields, so {"a"} is enough for a plain entry. The hash has
// no field because the test compares it with H for every entry.
struct Expected {
  std::string path;
  bool critical = false;
  bool once = false;
  std::int64_t size = 1;
  std::int64_t timestamp = 0;
  std::optional<std::int64_t> length;
  // The chunk index's digest in hexadecimal; empty for none.
  std::string chunks;
};

// Rows are filled in field order. A row that is read stops after the entries or the self fields; a
// refused one has to write out {}, "" and 0 to reach its text.
struct Case {
  const char* name;
  std::string xml;
  // Read: the entries in order and the self entry's path and size.
  std::vector<Expected> entries;
  // Empty means that no self entry is expected: the whole self entry must then equal a default
  // File, and selfSize is not looked at.
  std::string selfPath;
  std::int64_t selfSize = 0;
  // Refused with a box: its text (caption "Error in XML file!").
  std::string boxText;
  // Refused with an exception: its message.
  std::string exceptionText;
};

// Entries are listed in the order the reader returns them, by path ignoring case, not in document
// order. The digest row, for instance, writes "short", "long", "not hex" and expects "long", "not
// hex", "short".
std::vector<Case> Cases() {
  // Used in first and in second place: as the first child it fills the self entry, after another
  // entry it becomes an ordinary one of size 7.
  const std::string self = "<self path=\"updater\" hash=\"" + std::string(H) + "\" size=\"7\"/>";
  return {
      {"self first", Doc(self + Normal("a")), {{"a"}}, "updater", 7},
      {"self second is an ordinary entry",
       Doc(Normal("a") + self),
       {{"a"}, {"updater", false, false, 7}}},
      {"self without size", Doc("<self path=\"u\" hash=\"" + std::string(H) + "\"/>"), {}, "u", -1},
      // A self element without a path names no program: no self-update, the rest is read.
      {"self without path is skipped",
       Doc("<self hash=\"" + std::string(H) + "\" size=\"7\"/>" + Normal("a")),
       {{"a"}}},
      {"self with an empty path is skipped",
       Doc("<self path=\"\" hash=\"" + std::string(H) + "\" size=\"7\"/>" + Normal("a")),
       {{"a"}}},
      {"self with an empty path is skipped whole, its bad hash too",
       Doc("<self path=\"\" hash=\"x\"/>" + Normal("a")),
       {{"a"}}},
      {"only lower-case critical is critical",
       Doc(Entry("CRITICAL", "path=\"a\" hash=\"" + std::string(H) + "\" size=\"1\"") +
           Entry("Critical", "path=\"b\" hash=\"" + std::string(H) + "\" size=\"1\"") +
           Entry("critical", "path=\"c\" hash=\"" + std::string(H) + "\" size=\"1\"") +
           Entry("whatever", "path=\"d\" hash=\"" + std::string(H) + "\" size=\"1\"")),
       {{"a"}, {"b"}, {"c", true}, {"d"}}},
      {"once by presence whatever its value",
       Doc(Normal("a", "size=\"1\" once=\"false\"") + Normal("b", "size=\"1\" once=\"\"") +
           Normal("c", "size=\"1\" once=\"once\"") + Normal("d")),
       {{"a", false, true}, {"b", false, true}, {"c", false, true}, {"d"}}},
      {"paths equal but for case keep the first",
       Doc(Normal("Data\\A.bin", "size=\"5\"") + Normal("data\\a.BIN", "size=\"6\"")),
       {{"Data\\A.bin", false, false, 5}}},
      {"entries are ordered by path ignoring case",
       Doc(Normal("b") + Normal("C") + Normal("A")),
       {{"A"}, {"b"}, {"C"}}},
      {"size forms",
       Doc(Normal("a", "size=\"0x10\"") + Normal("b", "size=\"12abc\"") +
           Normal("c", "size=\" +9\"") + Normal("d", "size=\"9007199254740992\"")),
       {{"a", false, false, 16},
        {"b", false, false, 12},
        {"c", false, false, 9},
        {"d", false, false, std::int64_t{1} << 53}}},
      {"timestamp forms",
       Doc(Normal("a", "size=\"1\" timestamp=\"1D9F0A\"") +
           Normal("b", "size=\"1\" timestamp=\"1d9f0a\"") + Normal("c") +
           Normal("d", "size=\"1\" timestamp=\"FFFFFFFFFFFFFFFF\"")),
       {{"a", false, false, 1, 1941258},
        {"b", false, false, 1, 1941258},
        {"c", false, false, 1, 0},
        {"d", false, false, 1, -1}}},
      {"upper-case hash and a 33rd character",
       Doc(Entry("normal", "path=\"a\" size=\"1\" hash=\"0123456789ABCDEF0123456789ABCDEFZ\"")),
       {{"a"}}},
      {"empty root", "<files/>", {}},
      {"empty buffer", "", {}, "", 0, "No document element found"},
      {"malformed", "<files><normal></files>", {}, "", 0, "Start-end tags mismatch"},
      // Not well-formed XML, whichever element has them: the first would otherwise win
      // unseen.
      {"an attribute twice on the root",
       "<files serial=\"5\" serial=\"900\">" + Normal("a") + "</files>",
       {},
       "",
       0,
       "Duplicate attribute: serial"},
      {"an attribute twice on an entry",
       Doc(Normal("a", "size=\"1\" size=\"2\"")),
       {},
       "",
       0,
       "Duplicate attribute: size"},
      {"a path twice",
       Doc(Entry("normal", "path=\"a\" hash=\"" + std::string(H) + "\" size=\"1\" path=\"b\"")),
       {},
       "",
       0,
       "Duplicate attribute: path"},
      {"a hash twice on the self entry, the first one bad",
       Doc("<self path=\"u\" hash=\"x\" hash=\"" + std::string(H) + "\"/>"),
       {},
       "",
       0,
       "Duplicate attribute: hash"},
      {"an attribute twice inside an entry, before a timestamp element",
       Doc("<normal path=\"a\" hash=\"" + std::string(H) +
           "\" size=\"1\"><x a=\"1\" a=\"2\"/><timestamp/></normal>"),
       {},
       "",
       0,
       "Duplicate attribute: a"},
      {"an attribute twice among many",
       Doc(Normal("a",
                  [] {
                    // Together with path, hash and size, this makes 503 distinct attributes before
                    // the repeated one, so the check is exercised on a long list and not just on
                    // neighbours.
                    std::string many = "size=\"1\"";
                    for (int i = 0; i < 500; ++i) many += " x" + std::to_string(i) + "=\"\"";
                    // The repeat comes last, far from the first x250, and the refusal must still
                    // name it.
                    return many + " x250=\"\"";
                  }())),
       {},
       "",
       0,
       "Duplicate attribute: x250"},
      {"many attributes, each once, and names that differ in case",
       Doc(Normal("a",
                  [] {
                    // XML names are case-sensitive, so size and Size are two attributes. The row
                    // expects a size of 1, which shows that the upper-case one is neither a
                    // duplicate nor read as the size.
                    std::string many = "size=\"1\" Size=\"2\"";
                    for (int i = 0; i < 500; ++i) many += " x" + std::to_string(i) + "=\"\"";
                    return many;
                  }())),
       {{"a"}}},
      {"timestamp element anywhere",
       Doc("<normal path=\"a\" hash=\"" + std::string(H) + "\" size=\"1\"><timestamp/></normal>"),
       {},
       "",
       0,
       "Invalid XML (contains <timestamp />)!"},
      {"text among the entries", Doc("text" + Normal("a")), {}, "", 0, "Invalid hash: \n"},
      {"entry without hash",
       Doc(Entry("normal", "path=\"a\" size=\"1\"")),
       {},
       "",
       0,
       "Invalid hash: \na"},
      {"short hash",
       Doc(Entry("normal", "path=\"a\" size=\"1\" hash=\"0123\"")),
       {},
       "",
       0,
       "Invalid hash: 0123\na"},
      {"entry without size", Doc(Normal("a", "")), {}, "", 0, "Invalid size: \na"},
      {"entry of size 0", Doc(Normal("a", "size=\"0\"")), {}, "", 0, "Invalid size: 0\na"},
      {"negative size", Doc(Normal("a", "size=\"-4\"")), {}, "", 0, "Invalid size: -4\na"},
      {"size no file can have",
       Doc(Normal("a", "size=\"9007199254740993\"")),
       {},
       "",
       0,
       "Invalid size: 9007199254740993\na"},
      {"size beyond 64 bits reads as the limit",
       Doc(Normal("a", "size=\"99999999999999999999\"")),
       {},
       "",
       0,
       "Invalid size: 99999999999999999999\na"},
      {"parent folder", Doc(Normal("..\\evil.dll")), {}, "", 0, "Invalid path: ..\\evil.dll"},
      {"nested parent folder",
       Doc(Normal("data/../../x")),
       {},
       "",
       0,
       "Invalid path: data/../../x"},
      {"absolute path", Doc(Normal("/etc/passwd")), {}, "", 0, "Invalid path: /etc/passwd"},
      {"rooted backslash path",
       Doc(Normal("\\windows\\x")),
       {},
       "",
       0,
       "Invalid path: \\windows\\x"},
      {"drive letter", Doc(Normal("C:\\x")), {}, "", 0, "Invalid path: C:\\x"},
      {"UNC name",
       Doc(Normal("\\\\server\\share\\x")),
       {},
       "",
       0,
       "Invalid path: \\\\server\\share\\x"},
      {"missing path",
       Doc(Entry("normal", "hash=\"" + std::string(H) + "\" size=\"1\"")),
       {},
       "",
       0,
       "Invalid path: "},
      {"self leaving the folder",
       Doc("<self path=\"../updater\" hash=\"" + std::string(H) + "\" size=\"7\"/>"),
       {},
       "",
       0,
       "Invalid path: ../updater"},
      {"the run lock's file",
       Doc(Normal(".Updater.LOCK")),
       {},
       "",
       0,
       "Invalid path: .Updater.LOCK"},
      {"dots inside names are fine", Doc(Normal("a..b\\..c")), {{"a..b\\..c"}}},
      {"length where given, nothing where not",
       Doc(Normal("a", "size=\"1\" length=\"0\"") +
           Normal("b", "size=\"1\" length=\"9007199254740992\"") + Normal("c")),
       {{"a", false, false, 1, 0, 0}, {"b", false, false, 1, 0, kMaxEntrySize}, {"c"}}},
      {"negative length",
       Doc(Normal("a", "size=\"1\" length=\"-1\"")),
       {},
       "",
       0,
       "Invalid length: -1\na"},
      {"length no file can have",
       Doc(Normal("a", "size=\"1\" length=\"9007199254740993\"")),
       {},
       "",
       0,
       "Invalid length: 9007199254740993\na"},
      {"length not decimal",
       Doc(Normal("a", "size=\"1\" length=\"0x10\"")),
       {},
       "",
       0,
       "Invalid length: 0x10\na"},
      {"empty length",
       Doc(Normal("a", "size=\"1\" length=\"\"")),
       {},
       "",
       0,
       "Invalid length: \na"},
      // The index's digest is only a way to patch: a value that names none is not a fault of
      // the list, and the file then comes whole.
      {"chunk index named, in either case, or not at all",
       Doc(Normal("a", "size=\"1\" chunks=\"" + std::string(C) + "\"") +
           Normal("b",
                  "size=\"1\" chunks=\"00112233445566778899AABBCCDDEEFF"
                  "00112233445566778899AABBCCDDEEFF\"") +
           Normal("c")),
       {{"a", false, false, 1, 0, {}, C}, {"b", false, false, 1, 0, {}, C}, {"c"}}},
      {"a chunk index digest that names none",
       Doc(Normal("short", "size=\"1\" chunks=\"0011\"") +
           Normal("long", "size=\"1\" chunks=\"" + std::string(C) + "00\"") +
           Normal("not hex", "size=\"1\" chunks=\"" + std::string(63, '0') + "g\"")),
       {{"long"}, {"not hex"}, {"short"}}},
      {"self with a bad length",
       Doc("<self path=\"updater\" hash=\"" + std::string(H) + "\" size=\"7\" length=\"x\"/>"),
       {},
       "",
       0,
       "Invalid length: x\nupdater"},
  };
}

// The reader shows nothing itself: every box a case expects comes from its result.
class ManifestTest : public testing_support::BoxRecordingTest {};

TEST_F(ManifestTest, Cases) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Keeps a box recorded in one row from failing the rows after it.
    boxes->Clear();
    const ManifestResult read = ParseManifest(c.xml);
    // Checked before the branch below, so it holds for refused rows too: the reader has to return
    // the refusal, not show it.
    EXPECT_TRUE(boxes->All().empty());
    // Entries that are passed over quietly, such as a self element without a path or a chunk
    // digest that names none, must not leave a warning either.
    EXPECT_TRUE(read.warnings.empty());
    if (!c.boxText.empty()) {
      EXPECT_FALSE(read);
      // Has to be an ASSERT, since the lines below dereference the refusal.
      ASSERT_TRUE(read.refusal);
      EXPECT_EQ(read.refusal->box, ManifestRefusal::Box::kXmlError);
      EXPECT_EQ(read.refusal->caption, "Error in XML file!");
      EXPECT_EQ(read.refusal->text, c.boxText);
      continue;
    }
    // The message is evaluated only if the assertion fails, which is when there is a refusal to
    // quote.
    ASSERT_TRUE(read) << read.refusal->text;
    const std::vector<File>& entries = read.entries;
    const File& self = read.self;
    EXPECT_EQ(platform::Utf16ToUtf8(self.path), c.selfPath);
    if (!c.selfPath.empty()) {
      // A self entry without a size is accepted and reads as -1, whereas an ordinary entry without
      // one is refused.
      EXPECT_EQ(self.size, c.selfSize);
    } else {
      EXPECT_EQ(self, File());
    }
    // Stops the row on a mismatch, because the loop indexes both lists by the length of the first.
    ASSERT_EQ(entries.size(), c.entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(platform::Utf16ToUtf8(entries[i].path), c.entries[i].path);
      EXPECT_EQ(entries[i].critical, c.entries[i].critical);
      EXPECT_EQ(entries[i].once, c.entries[i].once);
      // Sizes may be hexadecimal with 0x, and reading stops at the first character that does not
      // fit: "0x10" gives 16, "12abc" gives 12 and " +9" gives 9. The largest accepted size is
      // 2^53, or 9007199254740992; one more is refused, as are zero and negative values.
      EXPECT_EQ(entries[i].size, c.entries[i].size);
      // Timestamps are hexadecimal without a prefix, in either case: 1D9F0A is 1941258. Sixteen Fs
      // set all 64 bits and so read as -1; a missing attribute gives 0.
      EXPECT_EQ(entries[i].timestamp, c.entries[i].timestamp);
      // Compared as optionals, so length="0" differs from no length at all. Unlike a size, a
      // length must be plain decimal: "0x10" is refused here.
      EXPECT_EQ(entries[i].length, c.entries[i].length);
      // An absent digest and one that names none both become the empty string, the default in
      // Expected.
      EXPECT_EQ(entries[i].chunks ? Sha256Hex(*entries[i].chunks) : "", c.entries[i].chunks);
      // Holds for the upper-case hash with a 33rd character as well: on an ordinary entry the
      // first 32 digits count and the rest is ignored.
      EXPECT_EQ(DigestHex(entries[i].hash), H);
    }
  }
}

// The case table has no field for the self entry's length, so it is checked here. The length of 20
// beside a size of 7 shows that the two are kept apart.
TEST_F(ManifestTest, TheSelfEntryKeepsItsLength) {
  const ManifestResult read = ParseManifest(
      Doc("<self path=\"updater\" hash=\"" + std::string(H) + "\" size=\"7\" length=\"20\"/>"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.self.length, 20);
}

// Shown by the application's exception box; the run ends without its finish.
TEST_F(ManifestTest, RefusedAsExceptions) {
  // A self hash is stricter than an entry's: H followed by Z is refused here. A timestamp is
  // quoted with 0x put before it, so "12G" is reported as '0x12G' and an empty one as '0x'. The
  // last row has 17 digits, one more than 64 bits can hold.
  struct ExceptionCase {
    std::string xml;
    std::string message;
  } cases[] = {
      {Doc("<self path=\"u\" hash=\"" + std::string(H) + "Z\" size=\"7\"/>"),
       "Invalid hash: " + std::string(H) + "Z"},
      {Doc("<self path=\"u\" size=\"7\"/>"), "Invalid hash: "},
      {Doc(Normal("a", "size=\"1\" timestamp=\"\"")), "'0x' is not a valid integer value"},
      {Doc(Normal("a", "size=\"1\" timestamp=\"12G\"")), "'0x12G' is not a valid integer value"},
      {Doc(Normal("a", "size=\"1\" timestamp=\"10000000000000000\"")),
       "'0x10000000000000000' is not a valid integer value"},
  };
  for (const ExceptionCase& c : cases) {
    SCOPED_TRACE(c.xml);
    const ManifestResult read = ParseManifest(c.xml);
    ASSERT_TRUE(read.refusal) << "not refused";
    EXPECT_EQ(read.refusal->box, ManifestRefusal::Box::kException);
    EXPECT_EQ(read.refusal->caption, "");
    EXPECT_EQ(read.refusal->text, c.message);
    // A refused list hands back nothing half read: no entries, and a self entry still at its
    // defaults.
    EXPECT_TRUE(read.entries.empty());
    EXPECT_EQ(read.self, File());
  }
  // One check after the loop covers all rows, since the recorded boxes are not cleared in between.
  EXPECT_TRUE(boxes->All().empty());
}

// The root's serial, expiry and game are kept as the text gives them (judged later, by the
// run); an entry's SHA-256 is read in either case, and one that is no digest breaks the list.
TEST_F(ManifestTest, RootAttributesAndSha256Digests) {
  // The same digits as C in upper case, so a digest written either way is expected back as C.
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  struct Sha256Case {
    const char* name;
    std::string xml;
    // Each attribute is optional, and {} (absent) differs from "" (present but empty). The row
    // with an empty serial and game therefore expects {"", {}, ""}.
    ManifestRoot root;
    std::string entrySha256;  // the entry's digest in lower-case hexadecimal; empty for none
    std::string selfSha256;
    std::string boxText;        // refused as "Error in XML file!"
    std::string exceptionText;  // refused as an exception
  } cases[] = {
      {"no attributes", Doc(Normal("a")), {}, "", ""},
      {"root attributes kept as written",
       "<files serial=\"01\" expires=\"soon\" game=\"bin\\game\">" + Normal("a") + "</files>",
       {"01", "soon", "bin\\game"},
       "",
       ""},
      {"empty root attributes are there",
       "<files serial=\"\" game=\"\">" + Normal("a") + "</files>",
       {"", {}, ""},
       "",
       ""},
      {"entry and self digests in either case",
       Doc("<self path=\"u\" hash=\"" + std::string(H) + "\" sha256=\"" + upper +
           "\" size=\"7\"/>" + Normal("a", "sha256=\"" + std::string(C) + "\" size=\"1\"")),
       {},
       C,
       C},
      {"entry digest one short",
       Doc(Normal("a", "size=\"1\" sha256=\"" + std::string(C).substr(1) + "\"")),
       {},
       "",
       "",
       "Invalid sha256: " + std::string(C).substr(1) + "\na"},
      {"entry digest one long",
       Doc(Normal("a", "size=\"1\" sha256=\"" + std::string(C) + "0\"")),
       {},
       "",
       "",
       "Invalid sha256: " + std::string(C) + "0\na"},
      {"entry digest empty",
       Doc(Normal("a", "size=\"1\" sha256=\"\"")),
       {},
       "",
       "",
       "Invalid sha256: \na"},
      {"self digest not hexadecimal",
       Doc("<self path=\"u\" hash=\"" + std::string(H) + "\" sha256=\"" + std::string(63, '0') +
           "g\"/>"),
       {},
       "",
       "",
       "",
       "Invalid sha256: " + std::string(63, '0') + "g"},
  };
  for (const Sha256Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ManifestResult read = ParseManifest(c.xml);
    // At most one of the two texts is set in a row. A bad digest on an ordinary entry gives a box
    // with the entry's path on a second line; on the self entry it gives an exception without the
    // path.
    if (!c.boxText.empty() || !c.exceptionText.empty()) {
      ASSERT_TRUE(read.refusal);
      EXPECT_EQ(read.refusal->box, c.boxText.empty() ? ManifestRefusal::Box::kException
                                                     : ManifestRefusal::Box::kXmlError);
      EXPECT_EQ(read.refusal->text, c.boxText.empty() ? c.exceptionText : c.boxText);
      EXPECT_EQ(read.root, ManifestRoot());
      continue;
    }
    ASSERT_TRUE(read) << read.refusal->text;
    EXPECT_EQ(read.root, c.root);
    // Guards the access to the first entry below; each accepted row has exactly one ordinary
    // entry.
    ASSERT_FALSE(read.entries.empty());
    EXPECT_EQ(read.entries[0].sha256 ? Sha256Hex(*read.entries[0].sha256) : "", c.entrySha256);
    EXPECT_EQ(read.self.sha256 ? Sha256Hex(*read.self.sha256) : "", c.selfSha256);
  }
  EXPECT_TRUE(boxes->All().empty());
}

// Puts each kind of line break on both sides of the entry. White space between elements must not
// count as an entry, whereas other text there is refused for lacking a hash, as the case table
// shows.
TEST_F(ManifestTest, LineBreaksOfEveryKindReadTheSame) {
  for (const char* breakText : {"\n", "\r\n", "\r"}) {
    std::string xml = std::string("<files>") + breakText + Normal("a") + breakText + "</files>";
    const ManifestResult read = ParseManifest(xml);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.entries.size(), 1u);
  }
}

}  // namespace
}  // namespace engine
