/*
 * Checks the settings record, from its masked bytes to the loaded settings, and the update mark
 * read from "data.dat". The record tests assemble a record with Plain, mask it with Scramble and
 * wrap it with WithRecord, so the reader is held against bytes that the program's own writer did
 * not make. LoadSettings needs the record before the mark, since the game program named in it
 * decides which folder holds the mark. The message box sink is shared by the whole process, and
 * RecordedBoxes swaps it to show that the loader hands its box back instead of showing it.
 */
#include "resources/settings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>

#include "byte_files.h"
#include "platform/exception.h"
#include "platform/main_thread.h"
#include "resources/settings_record.h"
#include "test_support.h"
#include "unreadable_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using resources::kSettingsMask;

// A missing record raises a box, which runs on the main thread: this one. The boxes are
// recorded for the test's life.
class RecordedBoxes {
 public:
  // The recorder created last receives the boxes, so a test that declares its own has to look at
  // that one and not at the fixture's.
  RecordedBoxes() {
    platform::BindMainThread();
    platform::SetMessageBoxSink(boxes_);
  }
  // Installs a console sink, not whichever sink was set before.
  ~RecordedBoxes() {
    platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());
  }
  [[nodiscard]] std::vector<platform::BoxMessage> Boxes() const { return boxes_->All(); }

 private:
  std::shared_ptr<testing_support::RecordingBoxes> boxes_ =
      std::make_shared<testing_support::RecordingBoxes>();
};

// Every test here may meet a missing record.
class Settings : public testing::Test {
 protected:
  RecordedBoxes boxes_;
};
class LoadSettings : public Settings {};

// The plain record, assembled byte by byte: u16 count, then UTF-16LE units, six times.
Bytes Plain(const std::array<std::u16string, 6>& texts) {
  Bytes plain;
  for (const std::u16string& text : texts) {
    // Low byte first, so u"0" becomes 01 00 30 00. The count is in units, not bytes, and a text
    // has to stay below 65536 units to fit it.
    plain.push_back(static_cast<std::uint8_t>(text.size()));
    plain.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    for (char16_t unit : text) {
      plain.push_back(static_cast<std::uint8_t>(unit));
      plain.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  return plain;
}

Bytes Scramble(Bytes plain) {
  // XOR undoes itself, so the same step masks and unmasks.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= kSettingsMask[i % 512];
  return plain;
}

platform::ProgramResources WithRecord(const Bytes& stored) {
  platform::ResourceBundle bundle;
  bundle.Set({platform::ResourceType::kRawData,
              platform::ResourceKey::Id(resources::kSettingsResourceId), stored});
  return platform::ProgramResources(std::move(bundle));
}

resources::Settings Read(const Bytes& stored) {
  return resources::Settings(WithRecord(stored), resources::kSettingsResourceId, 0.0);
}

// The second text is the server address, the third the shortcut name, the fourth the flag and the
// sixth the game program. No test here checks what becomes of the first or the fifth.
std::array<std::u16string, 6> Texts(std::u16string flag) {
  return {u"x", u"https://host/", u"Play", std::move(flag), u"1", u"system/game.bin"};
}

TEST_F(Settings, SplitsTheSixTexts) {
  // The texts come out as UTF-8: U+00E9 turns into c3 a9 and U+0627 into d8 a7.
  resources::Settings settings = Read(Scramble(
      Plain({u"ignored", u"https://h\u00e9/", u"Spiel \u0627", u"0", u"1", u"system/game.bin"})));
  EXPECT_EQ(settings.serverAddress, "https://h\xc3\xa9/");
  EXPECT_EQ(settings.shortcutName, "Spiel \xd8\xa7");
  EXPECT_FALSE(settings.noShortcut);
  EXPECT_EQ(settings.gameProgram, "system/game.bin");
}

TEST_F(Settings, OnlyTheTextZeroMakesTheFlagFalse) {
  // The flag is compared as text, not as a number: "00", " 0", an empty text and the letter O all
  // set it.
  const std::vector<std::pair<std::u16string, bool>> cases = {
      {u"0", false}, {u"1", true}, {u"00", true}, {u" 0", true}, {u"", true}, {u"O", true}};
  for (const auto& [flag, noShortcut] : cases)
    EXPECT_EQ(Read(Scramble(Plain(Texts(flag)))).noShortcut, noShortcut)
        << std::string(flag.begin(), flag.end());
}

TEST_F(Settings, BytesBehindTheSixthTextAreIgnored) {
  Bytes plain = Plain(Texts(u"0"));
  Bytes longer = plain;
  // Appended before the masking, so the extra bytes are masked like the rest.
  longer.insert(longer.end(), {0xde, 0xad, 0xbe, 0xef, 0x01});
  resources::Settings exact = Read(Scramble(plain));
  resources::Settings extra = Read(Scramble(longer));
  EXPECT_EQ(extra.serverAddress, exact.serverAddress);
  EXPECT_EQ(extra.gameProgram, exact.gameProgram);
  EXPECT_EQ(extra.noShortcut, exact.noShortcut);
}

TEST_F(Settings, MaskWrapsAtByte512) {
  Bytes zeros(513, 0);
  // Zero XOR mask is the mask itself, so each output byte shows which mask byte was applied to it.
  resources::ScrambleSettings(zeros);
  EXPECT_EQ(zeros[512], kSettingsMask[0]);
  EXPECT_EQ(zeros[511], kSettingsMask[511]);

  // A game path that spans byte 512 comes back whole.
  std::u16string path = u"system/";
  // The five texts before the path take 2 + 22 + 2 + 4 + 4 = 34 bytes and its count 2 more, so its
  // 307 units fill bytes 36 to 649, on both sides of the wrap.
  path += std::u16string(300, u'g');
  resources::Settings settings = Read(Scramble(Plain({u"", u"https://h/", u"", u"1", u"0", path})));
  EXPECT_EQ(settings.gameProgram, "system/" + std::string(300, 'g'));
}

TEST_F(Settings, RecordsWhoseLengthsOverrunAreTreatedAsMissing) {
  Bytes oddEnd = Plain(Texts(u"0"));
  oddEnd.pop_back();
  // Announces 65535 units but holds one.
  Bytes hugeFirst = {0xff, 0xff, 'a', 0};
  Bytes fiveTexts = Plain(Texts(u"0"));
  // The sixth text is "system/game.bin": a count of 2 bytes and 15 units of 2 bytes. Changing it
  // in Texts means changing the 15 here.
  fiveTexts.resize(fiveTexts.size() - 2 - 2 * 15);  // drop the sixth text whole
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"one byte", {0x01}},
      {"last unit cut", oddEnd},
      {"first length beyond the end", hugeFirst},
      {"sixth text missing", fiveTexts}};
  for (const auto& [name, plain] : cases) {
    RecordedBoxes boxes;
    // The same damage at three levels: the parser returns nothing, the constructor throws, and the
    // loader turns it into kNoRecord with a box.
    EXPECT_FALSE(resources::ParseSettingsRecord(Scramble(plain))) << name;
    EXPECT_THROW(Read(Scramble(plain)), platform::Exception) << name;
    // The loader describes the box that start-up shows; it shows none itself.
    resources::Settings settings;
    const resources::SettingsLoad loaded =
        resources::LoadSettings(WithRecord(Scramble(plain)), "/nonexistent/", settings);
    EXPECT_EQ(loaded.error, resources::SettingsError::kNoRecord) << name;
    ASSERT_TRUE(loaded.box) << name;
    EXPECT_EQ(loaded.box->caption, "Error");
    EXPECT_EQ(loaded.box->text, "No settings. Please use Tavrosk.exe");
    EXPECT_EQ(loaded.box->icon, platform::BoxIcon::kError);
    EXPECT_TRUE(boxes.Boxes().empty()) << name;
  }
}

TEST_F(Settings, ReadTextMovesTheCursorBehindTheText) {
  // "hi" takes 2 + 4 = 6 bytes and the empty text 2 more. The one byte left is too short for a
  // count, which gives no text at all rather than an empty one.
  Bytes plain = {2, 0, 'h', 0, 'i', 0, 0, 0, 9};
  platform::ByteReader cursor(plain);
  EXPECT_EQ(resources::ReadText(cursor), u"hi");
  EXPECT_EQ(cursor.Position(), 6u);
  EXPECT_EQ(resources::ReadText(cursor), u"");
  EXPECT_EQ(cursor.Position(), 8u);
  EXPECT_FALSE(resources::ReadText(cursor));
}

TEST_F(Settings, WriterAndReaderAgree) {
  resources::SettingsRecord record;
  record.texts = {u"", u"https://h/", u"Play \u00e9", u"0", u"0", u"system/g"};
  // The expected bytes come from the helpers above, so a mistake shared by the program's writer
  // and reader would still show.
  EXPECT_EQ(resources::BuildSettingsRecord(record), Scramble(Plain(record.texts)));
}

TEST(UpdateMark, PathIsTheGameProgramsFolderPlusDataDat) {
  // A missing slash at the end of the folder is supplied, and backslashes in the game program come
  // out as slashes.
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"/opt/game/", "game.bin", "/opt/game/data.dat"},
      {"/opt/game", "game.bin", "/opt/game/data.dat"},
      {"/opt/game/", "system/game.bin", "/opt/game/system/data.dat"},
      {"/opt/game/", "system\\bin\\game.exe", "/opt/game/system/bin/data.dat"},
  };
  for (const auto& [folder, game, expected] : cases)
    EXPECT_EQ(resources::UpdateMarkPath(folder, game), expected) << game;
}

TEST(UpdateMark, ReadsUpToEightLittleEndianBytes) {
  testing_support::ScratchDir folder;
  const std::string path = folder / "data.dat";
  // No file exists yet; that reads as 0.0 and is not an error.
  EXPECT_EQ(resources::ReadUpdateMark(path), 0.0);

  fixtures::WriteBytes(path, {0x01, 0x02, 0x03});
  // The bytes fill the value from its low end and the missing upper five count as zero.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(resources::ReadUpdateMark(path)), 0x030201u);

  const double stamp = 45123.75;
  // Ten bytes, of which the last two must not change the result.
  Bytes bytes(10, 0xee);
  std::memcpy(bytes.data(), &stamp, 8);  // this machine is little-endian
  fixtures::WriteBytes(path, bytes);
  EXPECT_EQ(resources::ReadUpdateMark(path), stamp);
}

#ifndef _WIN32  // FIFOs and /dev/zero
// Read before the run lock is taken: nothing planted at the name may hold the start-up or be
// followed. What is not a regular file is no mark.
TEST(UpdateMark, ALinkOrAFifoAtItsNameIsNoMark) {
  testing_support::ScratchDir folder;
  const std::string path = folder / "data.dat";
  // The target holds a mark other than zero, so following the link to it would show as 1.0.
  fixtures::WriteBytes(folder / "elsewhere", {0, 0, 0, 0, 0, 0, 0xf0, 0x3f});  // 1.0
  struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link to a mark", [&] { std::filesystem::create_symlink(folder / "elsewhere", path); }},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before planted; for a link this removes the link and not its target.
    std::filesystem::remove(path);
    c.plant();
    EXPECT_EQ(resources::ReadUpdateMark(path), 0.0);
  }
}
#endif

TEST_F(LoadSettings, ReadsTheRecordThenTheMarkBesideTheGameProgram) {
  testing_support::ScratchDir folder;
  // Two different marks tell the folders apart: 1.0 belongs to system/game.bin, 2.0 to a bare
  // game.bin.
  fixtures::WriteBytes(folder / "system/data.dat", {0, 0, 0, 0, 0, 0, 0xf0, 0x3f});  // 1.0
  fixtures::WriteBytes(folder / "data.dat", {0, 0, 0, 0, 0, 0, 0, 0x40});            // 2.0
  resources::Settings settings;
  ASSERT_TRUE(
      resources::LoadSettings(WithRecord(Scramble(Plain(Texts(u"0")))), folder.Path(), settings));
  EXPECT_EQ(settings.gameProgram, "system/game.bin");
  EXPECT_EQ(settings.updateMark, 1.0);

  Bytes bare = Plain({u"", u"https://h/", u"", u"1", u"0", u"game.bin"});
  // Loads into the same object again, so the new mark has to replace the 1.0.
  ASSERT_TRUE(resources::LoadSettings(WithRecord(Scramble(bare)), folder.Path(), settings));
  EXPECT_EQ(settings.updateMark, 2.0);
}

TEST_F(LoadSettings, MissingRecordFailsWithTheBoxForStartUpToShow) {
  RecordedBoxes boxes;
  resources::Settings settings;
  const resources::SettingsLoad loaded =
      resources::LoadSettings(platform::ProgramResources(), "/nonexistent/", settings);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(loaded.error, resources::SettingsError::kNoRecord);
  ASSERT_TRUE(loaded.box);
  EXPECT_EQ(loaded.box->caption, "Error");
  EXPECT_EQ(loaded.box->text, "No settings. Please use Tavrosk.exe");
  EXPECT_TRUE(boxes.Boxes().empty()) << "the loader shows nothing itself";
}

// A "data.dat" that exists but cannot be opened (a socket; a file without read permission
// would not stop root): the load fails, and start-up ends without a box.
TEST_F(LoadSettings, UnreadableMarkFailsWithoutABox) {
  RecordedBoxes boxes;
  testing_support::ScratchDir folder;
  const std::string mark = folder / "data.dat";
  const testing_support::UnreadableFile unreadable(mark);
  ASSERT_TRUE(unreadable.Made());
  resources::Settings settings;
  // The record is valid, so only the mark can make this load fail. An absent "data.dat" would read
  // as 0.0 instead.
  const resources::SettingsLoad loaded = resources::LoadSettings(
      WithRecord(Scramble(Plain({u"", u"https://h/", u"", u"1", u"0", u"game.bin"}))),
      folder.Path(), settings);
  EXPECT_EQ(loaded.error, resources::SettingsError::kUnreadableMark);
  EXPECT_FALSE(loaded.box);
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
