// The resource tools on real program files: tavrosk writes settings that a built program then
// reads at start; pack-builder and resource-bundle give it an image pack.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "byte_files.h"
#include "pe_fixture.h"
#include "platform/program_resources.h"
#include "platform/resource_bundle.h"
#include "png_fixture.h"
#include "resources/public_key.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The status stays -1 when the shell could not be started or the command did not exit normally, so
// it can't be mistaken for the 0, 1 or 2 that the tests expect.
struct Result {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Runs a command line through the shell; paths here come from mkdtemp and CMake, so they need
// no quoting beyond the single quotes added by Q.
Result RunCommand(const std::string& command) {
  Result result;
  // A pipe opened for reading carries stdout alone; the appended redirect joins stderr to it, so
  // the tests can look for error messages in the same text.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  // The output is read to its end before the pipe is closed; closing it earlier would lose text
  // and could kill a command that is still writing.
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    result.out.append(buffer.data(), got);
  int status = ::pclose(pipe);
  // pclose returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256, from
  // which WEXITSTATUS takes the 1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The text must hold no single quote, which would end the quoting early.
std::string Q(const std::string& text) {
  return "'" + text + "'";
}

// The tool paths are quoted once here, so a test joins them to a command line as they are and must
// not pass them through Q again.
const std::string kTavrosk = Q(TAVROSK_PATH);
const std::string kPackBuilder = Q(PACK_BUILDER_PATH);
const std::string kBundleTool = Q(RESOURCE_BUNDLE_PATH);

// GoogleTest makes a new fixture object for each test, so each one works on its own fresh copy of
// the probe program and may rewrite or damage it freely.
class Tools : public testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / "updater";
    std::filesystem::copy_file(RESOURCE_PROBE_PATH, program_);
    // The mode is set to a known value, whatever the build gave the file, because a later check
    // expects exactly 0755 after tavrosk has rewritten the program.
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }

  // The options reach the shell unquoted, so a caller quotes a value with a space or backslash
  // itself, as in --shortcut 'Play It'.
  Result Set(const std::string& options) {
    return RunCommand(kTavrosk + " set " + Q(program_) + " " + options);
  }

  testing_support::ScratchDir folder_;
  std::string program_;
};

TEST_F(Tools, SettingsWrittenByTavroskAreReadByTheProgramAtStart) {
  // A program without settings must end with 1 and say so; this also shows that the values read
  // further down come from Set and not from the probe as built.
  Result before = RunCommand(Q(program_));
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(before.out, "Error: No settings. Please use Tavrosk.exe\n");

  ASSERT_EQ(Set("--server https://update.test/v/ --shortcut 'Play It' --game system/game.bin "
                "--no-shortcut 0")
                .status,
            0);
  Result shown = RunCommand(kTavrosk + " show " + Q(program_));
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(
      shown.out,
      "server: https://update.test/v/\nshortcut: Play It\nno-shortcut: 0\ngame: system/game.bin\n");

  struct stat info {};
  // The mode also holds the file type; the mask 07777 leaves the permission bits, which must
  // survive the rewrite or the program could no longer be started.
  ASSERT_EQ(::stat(program_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  // The program prints these bytes as one number with the first byte lowest: 11 22 33 becomes
  // 332211, filled with zeros to 16 digits.
  fixtures::WriteBytes(folder_ / "system/data.dat", {0x11, 0x22, 0x33});
  Result started = RunCommand(Q(program_));
  EXPECT_EQ(started.status, 0) << started.out;
  EXPECT_EQ(started.out,
            "server: https://update.test/v/\nshortcut: Play It\nno-shortcut: 0\n"
            "game: system/game.bin\nmark: 0000000000332211\nmessages 0: 26\nmessages 100: 26\n");
}

TEST_F(Tools, SettingKeepsTheProgramAndItsOtherResources) {
  // The original and updated bytes must outlive the two splits made from them, since a split holds
  // views into its file and no copy.
  const Bytes original = fixtures::ReadBytes(program_);
  ASSERT_EQ(Set("--server https://a/ --shortcut A --game a").status, 0);
  ASSERT_EQ(Set("--server https://b/ --shortcut B --game b/c").status, 0);
  const Bytes updated = fixtures::ReadBytes(program_);

  platform::ProgramFile before = platform::SplitProgramFile(original);
  platform::ProgramFile after = platform::SplitProgramFile(updated);
  ASSERT_EQ(after.state, platform::BundleLocation::State::kFound);
  EXPECT_TRUE(std::ranges::equal(before.program, after.program));
  // Two Set calls add one entry, not two: the second replaces the settings the first one wrote.
  EXPECT_EQ(after.bundle.Entries().size(), before.bundle.Entries().size() + 1);
  for (const platform::ResourceEntry& entry : before.bundle.Entries())
    EXPECT_EQ(after.bundle.Find(entry.type, entry.key)->data, entry.data);
  EXPECT_NE(RunCommand(kTavrosk + " show " + Q(program_)).out.find("server: https://b/"),
            std::string::npos);
}

// Only the server is given here; the other three lines that show prints must come from the
// defaults.
TEST_F(Tools, OmittedOptionsTakeTheProgramsDefaultTexts) {
  ASSERT_EQ(Set("--server https://mine/").status, 0);
  EXPECT_EQ(
      RunCommand(kTavrosk + " show " + Q(program_)).out,
      "server: https://mine/\nshortcut: Play Vantorel\nno-shortcut: 1\ngame: system/vantorel\n");
}

TEST_F(Tools, TavroskRefusesBadSettingsAndDamagedProgramsWithoutWriting) {
  // Each line breaks one rule and is otherwise acceptable, so a failure points at that rule. The
  // first lacks the slash that ends a server address; system/../../g enters one folder and climbs
  // two, so it leaves the program's folder. For the key, 32 bytes in base64 leave the last
  // character before the "=" with four data bits and two that must be zero: k is 36, binary
  // 100100, while l is 37, binary 100101, and sets one of them.
  const std::vector<std::string> refused = {
      "--server https://h --shortcut A --game g",
      "--server https://h/ --shortcut A --game ../g",
      "--server https://h/ --shortcut A --game system/../../g",
      "--server https://h/ --shortcut A --game /usr/bin/g",
      "--server https://h/ --shortcut A --game 'C:\\g.exe'",
      "--server https://h/ --shortcut a/b --game g",
      "--server https://h/ --shortcut A --game g --no-shortcut 2",
      // Public keys: no prefix, 31 bytes, a non-canonical last character, a blank after it.
      "--server https://h/ --shortcut A --game g --public-key "
      "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik=",
      "--server https://h/ --shortcut A --game g --public-key "
      "ed25519:O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2g==",
      "--server https://h/ --shortcut A --game g --public-key "
      "ed25519:O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2il=",
      "--server https://h/ --shortcut A --game g --public-key "
      "'ed25519:O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik= '",
  };
  const Bytes original = fixtures::ReadBytes(program_);
  for (const std::string& options : refused) {
    Result result = Set(options);
    EXPECT_EQ(result.status, 1) << options;
    // The prefix shows that tavrosk itself refused the options; a command the shell failed to
    // start would give neither this text nor status 1.
    EXPECT_NE(result.out.find("tavrosk: "), std::string::npos) << options;
  }
  EXPECT_EQ(fixtures::ReadBytes(program_), original);

  Bytes damaged = original;
  // Flipping a bit with XOR changes the byte whatever its value was, so the damage is certain.
  damaged[damaged.size() - 8] ^= 0x80;  // the bundle length in the footer
  fixtures::WriteBytes(program_, damaged);
  EXPECT_EQ(Set("--server https://h/ --shortcut A --game g").status, 1);
  // The comparison is with the damaged bytes, not the original: a refused Set must not repair the
  // file either.
  EXPECT_EQ(fixtures::ReadBytes(program_), damaged);
  EXPECT_EQ(RunCommand(kTavrosk + " show " + Q(program_)).status, 1);
  // A missing program argument is a usage error with status 2, kept apart from the 1 for a program
  // that can't be read.
  EXPECT_EQ(RunCommand(kTavrosk + " show").status, 2);
}

// Signing comes last: a signed Windows program is shown, but neither tool changes it, since any
// change would break its signature.
TEST_F(Tools, ASignedProgramIsShownButNeverChanged) {
  // PE headers and filler replace the probe; the tools only read and rewrite this file, and the
  // test never starts it.
  Bytes image = fixtures::PeHeaders();
  image.resize(3000, 0xCC);
  fixtures::WriteBytes(program_, image);
  ASSERT_EQ(RunCommand(kBundleTool + " attach " + Q(program_) + " --strings").status, 0);
  ASSERT_EQ(Set("--server https://s/ --shortcut S --game g").status, 0);
  // The bundle and the settings must be in before signing, because both tools refuse the file
  // afterwards.
  const Bytes signedFile = fixtures::Sign(fixtures::ReadBytes(program_));
  fixtures::WriteBytes(program_, signedFile);

  Result shown = RunCommand(kTavrosk + " show " + Q(program_));
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "server: https://s/\nshortcut: S\nno-shortcut: 1\ngame: g\n");
  // Both commands would succeed on the unsigned file, as the same kinds of calls did above, so the
  // signature alone is the cause of the refusal.
  for (const std::string& change :
       {kTavrosk + " set " + Q(program_) + " --server https://t/ --shortcut S --game g",
        kBundleTool + " attach " + Q(program_) + " --strings"}) {
    Result refused = RunCommand(change);
    EXPECT_EQ(refused.status, 1) << change;
    EXPECT_NE(refused.out.find(program_ +
                               " is signed, and a change would break its signature; "
                               "nothing written. Configure the unsigned program, then sign it"),
              std::string::npos)
        << refused.out;
  }
  EXPECT_EQ(fixtures::ReadBytes(program_), signedFile);
}

TEST_F(Tools, ThePublicKeyIsAResourceOfItsOwnThatTheProgramReadsAtStart) {
  const std::string key = "ed25519:O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik=";
  const std::string settings = "--server https://h/ --shortcut A --game g --no-shortcut 1";
  ASSERT_EQ(Set(settings).status, 0);
  // These bytes have the settings but no key yet; they are kept to compare the settings record
  // with the one after the key is added.
  const Bytes unsignedProgram = fixtures::ReadBytes(program_);
  ASSERT_EQ(Set(settings + " --public-key " + key).status, 0);

  const std::string shown = "server: https://h/\nshortcut: A\nno-shortcut: 1\ngame: g\n";
  EXPECT_EQ(RunCommand(kTavrosk + " show " + Q(program_)).out, shown + "public-key: " + key + "\n");
  // The line breaks on both sides make this match a whole line, so a longer or cut key text would
  // fail.
  EXPECT_NE(RunCommand(Q(program_)).out.find("\npublic-key: " + key + "\n"), std::string::npos);
  // The settings record is byte for byte what it was without the key.
  platform::ProgramFile without = platform::SplitProgramFile(unsignedProgram);
  const Bytes withKey = fixtures::ReadBytes(program_);
  platform::ProgramFile with = platform::SplitProgramFile(withKey);
  // The same id is looked up in both files; a key stored inside the settings record, not beside
  // it, would show up as a difference.
  const auto record = platform::ResourceKey::Id(64832);
  EXPECT_EQ(with.bundle.Find(platform::ResourceType::kRawData, record)->data,
            without.bundle.Find(platform::ResourceType::kRawData, record)->data);

  // Setting the other values keeps the key.
  ASSERT_EQ(Set("--server https://other/ --shortcut A --game g").status, 0);
  EXPECT_NE(RunCommand(kTavrosk + " show " + Q(program_)).out.find("public-key: " + key),
            std::string::npos);
}

// While the operator moves to a new key the program carries both: every key given replaces
// the list it had, in the order given; show and the program at start list every one.
TEST_F(Tools, SeveralPublicKeysReplaceTheCarriedOnesAndAreAllListed) {
  // Nine distinct keys, each one letter from a to i repeated to the key size: one more than the
  // eight a program may carry, so that the full list can serve as a refused case.
  std::vector<std::string> keys;
  for (char fill = 'a'; fill < 'a' + 9; ++fill)
    keys.push_back(resources::PublicKeyText(std::string(resources::kPublicKeySize, fill)));
  const std::string settings = "--server https://h/ --shortcut A --game g --no-shortcut 1";
  const std::string shown = "server: https://h/\nshortcut: A\nno-shortcut: 1\ngame: g\n";
  // The option is repeated once per key; an empty list gives an empty text, so tavrosk then sees
  // no key option at all.
  const auto options = [](const std::vector<std::string>& given) {
    std::string text;
    for (const std::string& key : given) text += " --public-key " + key;
    return text;
  };
  const auto listed = [](const std::vector<std::string>& given) {
    std::string text;
    for (const std::string& key : given) text += "public-key: " + key + "\n";
    return text;
  };
  // Reads the keys straight from the program file, so the stored list is checked apart from what
  // show prints.
  const auto carried = [&] {
    std::vector<std::string> texts;
    for (const std::string& key :
         resources::FindPublicKeys(platform::ProgramResources::FromFile(program_)))
      texts.push_back(resources::PublicKeyText(key));
    return texts;
  };

  // The steps build on each other and must stay in this order: "no key given keeps them" expects
  // the two keys that the step before it stored.
  const struct Step {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> expected;  // carried afterwards
  } steps[] = {
      {"one key", {keys[0]}, {keys[0]}},
      {"the old and the new key", {keys[0], keys[1]}, {keys[0], keys[1]}},
      {"no key given keeps them", {}, {keys[0], keys[1]}},
      {"the new key alone", {keys[1]}, {keys[1]}},
      {"eight keys", {keys.begin(), keys.begin() + 8}, {keys.begin(), keys.begin() + 8}},
      {"in another order", {keys[2], keys[0]}, {keys[2], keys[0]}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Result set = Set(settings + options(step.given));
    ASSERT_EQ(set.status, 0) << set.out;
    EXPECT_EQ(carried(), step.expected);
    EXPECT_EQ(RunCommand(kTavrosk + " show " + Q(program_)).out, shown + listed(step.expected));
    // The list is matched as one text running up to "messages ", so a wrong order or a further key
    // after the last one fails.
    EXPECT_NE(RunCommand(Q(program_)).out.find("\n" + listed(step.expected) + "messages "),
              std::string::npos);
  }

  const Bytes before = fixtures::ReadBytes(program_);
  // Nine keys are one too many, and the second list gives keys[3] twice; both must leave the
  // eight-step successor, the two keys of the last step, in place.
  for (const std::string& refused : {options(keys), options({keys[3], keys[4], keys[3]})}) {
    const Result result = Set(settings + refused);
    EXPECT_EQ(result.status, 1) << refused;
    EXPECT_NE(result.out.find("tavrosk: --public-key"), std::string::npos) << result.out;
  }
  EXPECT_EQ(fixtures::ReadBytes(program_), before);
}

TEST_F(Tools, ShowNamesADamagedKeyResource) {
  ASSERT_EQ(Set("--server https://h/ --shortcut A --game g").status, 0);
  // A sound resource holds one to eight keys of 32 bytes. These sizes are empty, one byte short of
  // a key, one byte over, and nine whole keys (288 bytes).
  for (const std::size_t size : {0, 31, 33, 9 * 32}) {
    SCOPED_TRACE(size);
    const Bytes file = fixtures::ReadBytes(program_);  // the split's views point into it
    platform::ProgramFile split = platform::SplitProgramFile(file);
    // The resource is set through the bundle directly, since tavrosk takes only whole keys and
    // would refuse to write these sizes.
    split.bundle.Set({platform::ResourceType::kRawData,
                      platform::ResourceKey::Name(resources::kPublicKeyResourceName),
                      Bytes(size, 0x41)});
    fixtures::WriteBytes(program_, platform::JoinProgramFile(split.program, split.bundle));
    const Result shown = RunCommand(kTavrosk + " show " + Q(program_));
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("holds a damaged public key (" + std::to_string(size) + " bytes)"),
              std::string::npos)
        << shown.out;
  }
}

TEST_F(Tools, PackBuiltFromNumberedFilesIsLoadedByTheProgram) {
  // The differing sizes tell the images apart in the output. Number 50 comes twice, and the file
  // named later on the command line wins: the program reports 9x9 and not 4x2. The text file in
  // the folder must not stop the build.
  fixtures::WriteBytes(folder_ / "skin/-1.png", fixtures::GradientPng(8, 6));
  fixtures::WriteBytes(folder_ / "skin/50.png", fixtures::GradientPng(4, 2));
  fixtures::WriteBytes(folder_ / "skin/51.png", fixtures::GradientPng(3, 1));
  fixtures::WriteBytes(folder_ / "skin/readme.txt", {'h', 'i'});
  fixtures::WriteBytes(folder_ / "later/50.png", fixtures::GradientPng(9, 9));
  const std::string pack = folder_ / "pack.bin";
  Result built = RunCommand(kPackBuilder + " " + Q(pack) + " " + Q(folder_ / "skin") + " " +
                            Q(folder_ / "later/50.png"));
  ASSERT_EQ(built.status, 0) << built.out;

  ASSERT_EQ(RunCommand(kBundleTool + " attach " + Q(program_) + " --pack " + Q(pack)).status, 0);
  Result loaded = RunCommand(Q(program_) + " pack");
  EXPECT_EQ(loaded.status, 0) << loaded.out;
  EXPECT_EQ(loaded.out, "image 50: 9x9\nimage 51: 3x1\nimage 50: 9x9\nimage -1: 8x6\n");

  // One flipped byte in the stored pack: the program ends with status 1 at load.
  Bytes file = fixtures::ReadBytes(program_);
  platform::ProgramFile split = platform::SplitProgramFile(file);
  Bytes stored =
      split.bundle.Find(platform::ResourceType::kRawData, platform::ResourceKey::Id(1))->data;
  // The pack is copied out, changed in its middle and set again under the same type and id, so
  // only its content differs from the pack that loaded before.
  stored[stored.size() / 2] ^= 0x10;
  split.bundle.Set({platform::ResourceType::kRawData, platform::ResourceKey::Id(1), stored});
  fixtures::WriteBytes(program_, platform::JoinProgramFile(split.program, split.bundle));
  EXPECT_EQ(RunCommand(Q(program_) + " pack").status, 1);
}

TEST_F(Tools, PackBuilderRefusesFilesThatAreNoPng) {
  fixtures::WriteBytes(folder_ / "5.png", {'n', 'o', 'p', 'e'});
  Result result =
      RunCommand(kPackBuilder + " " + Q(folder_ / "pack.bin") + " " + Q(folder_ / "5.png"));
  EXPECT_EQ(result.status, 1);
  // A refused input must not leave an empty or partial pack behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "pack.bin"));
  // A file that does not exist is refused with the same status as one that is no PNG.
  EXPECT_EQ(
      RunCommand(kPackBuilder + " " + Q(folder_ / "pack.bin") + " " + Q(folder_ / "x.png")).status,
      1);
}

}  // namespace
