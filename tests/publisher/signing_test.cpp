// publish's signing key and signed publications, through the program as operators run it; the
// signature is checked by OpenSSL's own command-line tool, not by our code.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/manifest_format.h"
#include "engine/manifest_signature.h"
#include "engine/sha256.h"
#include "resources/public_key.h"
#include "run_program.h"
#include "test_files.h"

namespace publisher_test {
namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;

namespace fs = std::filesystem;

ProgramResult Publish(std::vector<std::string> arguments) {
  return RunProgram(PUBLISH_PROGRAM, std::move(arguments));
}

ProgramResult Openssl(std::vector<std::string> arguments) {
  return RunProgram("openssl", std::move(arguments));
}

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// The root element's start tag, "<files ...>".
std::string RootTag(const std::string& xml) {
  const std::size_t begin = xml.find("<files");
  return begin == std::string::npos ? std::string()
                                    : xml.substr(begin, xml.find('>', begin) + 1 - begin);
}

// The value of the root's attribute `name`, as it stands; nothing when it is not there.
std::optional<std::string> RootAttribute(const std::string& xml, const std::string& name) {
  const std::string tag = RootTag(xml);
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + name.size() + 3;
  return tag.substr(begin, tag.find('"', begin) - begin);
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970, read as the updater reads it; -1 for any other
// text.
std::int64_t ParseUtc(const std::string& text) {
  return engine::ParseExpiresText(text).value_or(-1);
}

// The manifest with every entry's "timestamp" attribute taken out.
std::string WithoutTimestamps(std::string xml) {
  for (std::size_t at; (at = xml.find(" timestamp=\"")) != std::string::npos;)
    xml.erase(at, xml.find('"', at + 12) + 1 - at);
  return xml;
}

class Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(game() / "bin/game", "#!/bin/sh\necho game\n");
    WriteFile(game() / "maps/north.map", RandomBytes(20'000, 3));
  }
  fs::path game() const { return fs::path(folder.Path()) / "game"; }
  fs::path server() const { return fs::path(folder.Path()) / "server"; }
  fs::path key() const { return fs::path(folder.Path()) / "operator.key"; }
  fs::path manifest() const { return server() / "files.xml"; }
  // Makes the key; returns the public key's line.
  std::string MakeKey() {
    const ProgramResult made = Publish({"keygen", key().string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.out;
  }
  // Makes the key file `name`; returns the public key's raw bytes.
  std::string MakeKey(const std::string& name) {
    const ProgramResult made = Publish({"keygen", (fs::path(folder.Path()) / name).string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return resources::ParsePublicKeyText(made.out.substr(0, made.out.find('\n'))).value_or("");
  }
  std::string KeyPath(const std::string& name) const {
    return (fs::path(folder.Path()) / name).string();
  }
  // The serial of the live manifest, which must have a readable one.
  std::uint64_t LiveSerial() const {
    const std::optional<std::string> text = RootAttribute(ReadFile(manifest().string()), "serial");
    EXPECT_TRUE(text);
    return text ? std::stoull(*text) : 0;
  }
  // Signs the live manifest as it now stands with the key file `keyFile`, by OpenSSL's own
  // tool: the operator's signature over an edit made with the key.
  void SignLiveManifest(const std::string& keyFile) const {
    const ProgramResult signedNow =
        Openssl({"pkeyutl", "-sign", "-inkey", keyFile, "-rawin", "-in", manifest().string(),
                 "-out", (server() / "files.xml.sig").string()});
    ASSERT_EQ(signedNow.exitCode, 0) << signedNow.err;
  }
  ProgramResult PublishGame(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{game().string(), server().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Publish(arguments);
  }

  ScratchDir folder;
};

TEST_F(Signing, KeygenMakesAnOwnerOnlyKeyAndPrintsItsPublicHalf) {
  const std::string line = MakeKey();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  const std::string text = line.substr(0, line.size() - 1);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_TRUE(resources::ParsePublicKeyText(text)) << text;

  struct stat info {};
  ASSERT_EQ(::stat(key().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // OpenSSL derives the same public key from the private key file: the raw key is the last 32
  // bytes of its DER form.
  const fs::path der = fs::path(folder.Path()) / "public.der";
  ASSERT_EQ(
      Openssl({"pkey", "-in", key().string(), "-pubout", "-outform", "DER", "-out", der.string()})
          .exitCode,
      0);
  const std::string derBytes = ReadFile(der.string());
  ASSERT_GE(derBytes.size(), 32u);
  EXPECT_EQ(*resources::ParsePublicKeyText(text), derBytes.substr(derBytes.size() - 32));
}

TEST_F(Signing, KeygenNeverWritesOverAFileOrThroughALink) {
  const fs::path elsewhere = fs::path(folder.Path()) / "elsewhere";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"an existing key", [](const fs::path& at) { WriteFile(at.string(), "the old key"); }},
      {"a link to a file not there yet",
       [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(key());
    c.plant(key());
    const fs::file_type planted = fs::symlink_status(key()).type();
    const ProgramResult result = Publish({"keygen", key().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("cannot create the key file"), std::string::npos) << result.err;
    EXPECT_EQ(fs::symlink_status(key()).type(), planted);
    EXPECT_FALSE(fs::exists(elsewhere));
    if (planted == fs::file_type::regular) {
      EXPECT_EQ(ReadFile(key().string()), "the old key");
    }
  }
}

TEST_F(Signing, TheSignatureVerifiesWithOpenssl) {
  MakeKey();
  const ProgramResult published = PublishGame({"--sign", key().string()});
  ASSERT_EQ(published.exitCode, 0) << published.err;
  EXPECT_NE(published.out.find("signed (files.xml.sig) by ed25519:"), std::string::npos);
  EXPECT_EQ(ReadFile((server() / "files.xml.sig").string()).size(), 64u);

  const fs::path publicPem = fs::path(folder.Path()) / "public.pem";
  ASSERT_EQ(
      Openssl({"pkey", "-in", key().string(), "-pubout", "-out", publicPem.string()}).exitCode, 0);
  const ProgramResult verified = Openssl(
      {"pkeyutl", "-verify", "-pubin", "-inkey", publicPem.string(), "-rawin", "-in",
       (server() / "files.xml").string(), "-sigfile", (server() / "files.xml.sig").string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

TEST_F(Signing, TheSignatureGoesLiveBeforeTheManifest) {
  MakeKey();
  ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
  WriteFile(game() / "maps/north.map", RandomBytes(20'000, 4));

  // The kernel queues the renames into the server folder in the order they happen.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, server().c_str(), IN_MOVED_TO), 0);
  const ProgramResult published = PublishGame({"--sign", key().string()});
  ASSERT_EQ(published.exitCode, 0) << published.err;
  std::vector<std::string> moved;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len) moved.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  const auto signature = std::find(moved.begin(), moved.end(), "files.xml.sig");
  const auto manifest = std::find(moved.begin(), moved.end(), "files.xml");
  ASSERT_NE(signature, moved.end()) << ::testing::PrintToString(moved);
  ASSERT_NE(manifest, moved.end()) << ::testing::PrintToString(moved);
  EXPECT_LT(signature, manifest) << ::testing::PrintToString(moved);
}

TEST_F(Signing, SigningStartsOnAPublicationAndThenNeverStopsByMistake) {
  MakeKey();
  ASSERT_EQ(PublishGame().exitCode, 0);
  const std::string unsignedManifest = ReadFile((server() / "files.xml").string());

  // Nothing changed in the game, but nothing vouches for the unsigned manifest: the first signed
  // one is built from the game folder alone, says so, and lists the same files with the same
  // digests under newer time stamps.
  const ProgramResult first = PublishGame({"--sign", key().string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("is not signed by any of the keys given"), std::string::npos)
      << first.err;
  const std::string signedManifest = ReadFile((server() / "files.xml").string());
  const std::optional<std::string> serial = RootAttribute(signedManifest, "serial");
  ASSERT_TRUE(serial);
  std::string expected = WithoutTimestamps(unsignedManifest);
  expected.replace(expected.find("<files>"), 7, "<files serial=\"" + *serial + "\">");
  EXPECT_EQ(WithoutTimestamps(signedManifest), expected);
  EXPECT_EQ(ReadFile((server() / "files.xml.sig").string()).size(), 64u);
  const TreeSnapshot signedServer = Snapshot(server());

  // Signed and unchanged: nothing is rewritten.
  const ProgramResult again = PublishGame({"--sign", key().string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("Already current"), std::string::npos) << again.out;
  EXPECT_EQ(Snapshot(server()), signedServer);

  // An unsigned publish over a signed one would leave a signature that no longer matches.
  WriteFile(game() / "readme.txt", "new");
  const ProgramResult unsignedOverSigned = PublishGame();
  EXPECT_EQ(unsignedOverSigned.exitCode, 1);
  EXPECT_NE(unsignedOverSigned.err.find("is signed"), std::string::npos) << unsignedOverSigned.err;
  EXPECT_EQ(Snapshot(server()), signedServer);
}

TEST_F(Signing, AKeyThatCannotSignIsRefusedBeforeTheServerFolderIsTouched) {
  const fs::path ecKey = fs::path(folder.Path()) / "p256.key";
  ASSERT_EQ(Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                     ecKey.string()})
                .exitCode,
            0);
  const fs::path garbage = fs::path(folder.Path()) / "garbage.key";
  WriteFile(garbage.string(), "not a key\n");
  for (const fs::path& bad : {ecKey, garbage, fs::path(folder.Path()) / "missing.key"}) {
    SCOPED_TRACE(bad.filename().string());
    const ProgramResult result = PublishGame({"--sign", bad.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("signing key " + bad.string()), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(server()));
  }
}

// Updaters remember the highest serial they accepted: every new signed manifest must carry a
// higher one, and one not below the clock, so that a server folder rebuilt from nothing still
// goes on from where the last one was.
TEST_F(Signing, EachNewSignedManifestCarriesAHigherSerialNotBelowTheClock) {
  MakeKey();
  const std::int64_t first = Now();
  ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
  const std::uint64_t serial = LiveSerial();
  EXPECT_GE(serial, static_cast<std::uint64_t>(first));
  EXPECT_LE(serial, static_cast<std::uint64_t>(Now()));

  // Published again at once, within the same second: the serial still grows.
  WriteFile(game() / "maps/north.map", RandomBytes(20'000, 5));
  const std::int64_t second = Now();
  const ProgramResult published = PublishGame({"--sign", key().string()});
  ASSERT_EQ(published.exitCode, 0) << published.err;
  EXPECT_GT(LiveSerial(), serial);
  EXPECT_GE(LiveSerial(), static_cast<std::uint64_t>(second));
  EXPECT_NE(published.out.find("  serial " + std::to_string(LiveSerial()) + "\n"),
            std::string::npos)
      << published.out;

  // Rebuilt from nothing: the clock alone keeps it from going back.
  fs::remove_all(server());
  ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
  EXPECT_GE(LiveSerial(), static_cast<std::uint64_t>(second));
}

// The live manifest's serial as its signer made it: the next one follows it, or the clock where
// it is behind or no serial. One far ahead of the clock is refused: signed once more and taken
// by players, it would make them refuse every later manifest published by the clock.
TEST_F(Signing, TheNextSerialFollowsTheLiveOneOrElseTheClockButNeverOneFarAheadOfIt) {
  MakeKey();
  const std::uint64_t now = static_cast<std::uint64_t>(Now());
  const struct Row {
    const char* name;
    std::string live;                   // the live manifest's serial attribute, as it stands
    std::optional<std::uint64_t> next;  // exactly this, or else the clock
    bool refused = false;
  } rows[] = {
      {"a little ahead of the clock", std::to_string(now + 1000), now + 1001},
      {"less than a day ahead of the clock", std::to_string(now + 86000), now + 86001},
      {"more than a day ahead of the clock", std::to_string(now + 90000), std::nullopt, true},
      {"far in the future", "9000000000000000000", std::nullopt, true},
      {"one below the highest", "9223372036854775806", std::nullopt, true},
      {"the highest", "9223372036854775807", std::nullopt, true},
      {"behind the clock", "1", std::nullopt},
      {"zero", "0", std::nullopt},
      {"a leading zero", "09000000000000000000", std::nullopt},
      {"a sign", "+9000000000000000000", std::nullopt},
      {"not a number", "9e18", std::nullopt},
      {"above the highest", "9223372036854775808", std::nullopt},
      {"far above the highest", "99999999999999999999", std::nullopt},
      {"empty", "", std::nullopt},
  };
  int seed = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(server());
    ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
    std::string xml = ReadFile(manifest().string());
    const std::string serial = " serial=\"" + std::to_string(LiveSerial()) + "\"";
    xml.replace(xml.find(serial), serial.size(), " serial=\"" + row.live + "\"");
    WriteFile(manifest(), xml);
    SignLiveManifest(key().string());
    WriteFile(game() / "maps/north.map", RandomBytes(20'000, ++seed));
    const TreeSnapshot before = Snapshot(server());

    const std::int64_t start = Now();
    const ProgramResult published = PublishGame({"--sign", key().string()});
    if (row.refused) {
      EXPECT_EQ(published.exitCode, 1);
      EXPECT_NE(published.err.find("files.xml carries the serial " + row.live +
                                   ", more than a day ahead of this computer's clock"),
                std::string::npos)
          << published.err;
      EXPECT_EQ(Snapshot(server()), before);
      continue;
    }
    ASSERT_EQ(published.exitCode, 0) << published.err;
    EXPECT_EQ(published.err.find("warning"), std::string::npos) << published.err;
    if (row.next) {
      EXPECT_EQ(LiveSerial(), *row.next);
    } else {
      EXPECT_GE(LiveSerial(), static_cast<std::uint64_t>(start));
      EXPECT_LE(LiveSerial(), static_cast<std::uint64_t>(Now()));
    }
  }
}

// Whoever can write the server folder but holds no key can edit the live manifest and the files
// beside it; players refuse those edits, and the next signed publish must not sign them. It
// trusts nothing of a live manifest its keys did not sign: it says so, and the new manifest is
// built from the game folder alone, its serial from the clock.
TEST_F(Signing, ALiveManifestTheKeysDidNotSignLendsTheNextOneNothing) {
  MakeKey();
  MakeKey("other.key");
  WriteFile(game() / "data/big.pak", RandomBytes(3 << 20, 7));
  const fs::path index = server() / "data/big.pak.bz2.chunks";
  // The live manifest with the root's serial replaced by `serial`.
  const auto withSerial = [&](const std::string& serial) {
    std::string xml = ReadFile(manifest().string());
    const std::string live = " serial=\"" + std::to_string(LiveSerial()) + "\"";
    xml.replace(xml.find(live), live.size(), " serial=\"" + serial + "\"");
    WriteFile(manifest(), xml);
  };
  const struct Row {
    const char* name;
    std::function<void()> edit;
  } rows[] = {
      {"the serial raised to one below the highest", [&] { withSerial("9223372036854775806"); }},
      {"the serial raised and the signature removed",
       [&] {
         withSerial("9223372036854775806");
         fs::remove(server() / "files.xml.sig");
       }},
      {"the serial raised and signed by a key publish does not sign with",
       [&] {
         withSerial("9000000000000000000");
         SignLiveManifest(KeyPath("other.key"));
       }},
      {"an edited index and the manifest naming it",
       [&] {
         std::string edited = ReadFile(index.string());
         edited[edited.size() - 1] ^= 0x55;  // a chunk's digest
         WriteFile(index, edited);
         std::string xml = ReadFile(manifest().string());
         const std::size_t at = xml.find("chunks=\"") + 8;
         xml.replace(at, 64, engine::Sha256Hex(engine::Sha256Of(edited)));
         WriteFile(manifest(), xml);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(server());
    ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
    row.edit();
    const std::int64_t start = Now();
    const ProgramResult published = PublishGame({"--sign", key().string()});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    EXPECT_NE(published.err.find("publish: warning: " + manifest().string() +
                                 " is not signed by any of the keys given"),
              std::string::npos)
        << published.err;
    EXPECT_GE(LiveSerial(), static_cast<std::uint64_t>(start));
    EXPECT_LE(LiveSerial(), static_cast<std::uint64_t>(Now()));
    const std::string xml = ReadFile(manifest().string());
    EXPECT_NE(xml.find("chunks=\"" + engine::Sha256Hex(engine::Sha256Of(ReadFile(index.string()))) +
                       "\""),
              std::string::npos);
    const ProgramResult check = Publish({"check", server().string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
  }
}

// One signature per key, in the order given, each over the manifest's exact bytes: an updater
// that carries either key reads the publication.
TEST_F(Signing, SeveralKeysSignInTheOrderGiven) {
  const std::string first = MakeKey("first.key");
  const std::string second = MakeKey("second.key");
  const std::string other = MakeKey("other.key");
  const struct Row {
    const char* name;
    std::vector<std::string> keyFiles;
    std::vector<std::string> keys;
  } rows[] = {
      {"first, second", {"first.key", "second.key"}, {first, second}},
      {"second, first", {"second.key", "first.key"}, {second, first}},
      {"one key", {"second.key"}, {second}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments;
    for (const std::string& file : row.keyFiles)
      arguments.insert(arguments.end(), {"--sign", KeyPath(file)});
    const ProgramResult published = PublishGame(arguments);
    ASSERT_EQ(published.exitCode, 0) << published.err;

    const std::string xml = ReadFile(manifest().string());
    const std::string signatures = ReadFile((server() / "files.xml.sig").string());
    ASSERT_EQ(signatures.size(), row.keys.size() * engine::kManifestSignatureSize);
    std::string named;
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      const std::string signature =
          signatures.substr(i * engine::kManifestSignatureSize, engine::kManifestSignatureSize);
      EXPECT_TRUE(engine::VerifyManifestSignature(row.keys[i], xml, signature)) << i;
      EXPECT_FALSE(engine::VerifyManifestSignature(other, xml, signature)) << i;
      if (i + 1 < row.keys.size()) {
        EXPECT_FALSE(engine::VerifyManifestSignature(row.keys[i + 1], xml, signature)) << i;
      }
      named += (named.empty() ? "" : ", ") + resources::PublicKeyText(row.keys[i]);
    }
    EXPECT_NE(published.out.find("  signed (files.xml.sig) by " + named + "\n"), std::string::npos)
        << published.out;
  }
}

TEST_F(Signing, ExpiresLiesTheGivenNumberOfDaysAhead) {
  MakeKey();
  for (const int days : {1, 30, 3650}) {
    SCOPED_TRACE(days);
    const std::int64_t start = Now();
    const ProgramResult published =
        PublishGame({"--sign", key().string(), "--expires", std::to_string(days)});
    const std::int64_t end = Now();
    ASSERT_EQ(published.exitCode, 0) << published.err;
    const std::optional<std::string> text = RootAttribute(ReadFile(manifest().string()), "expires");
    ASSERT_TRUE(text);
    const std::int64_t expires = ParseUtc(*text);
    EXPECT_GE(expires, start + days * 86400) << *text;
    EXPECT_LE(expires, end + days * 86400) << *text;
    EXPECT_NE(published.out.find(", expires " + *text + "\n"), std::string::npos) << published.out;
  }
  // A publish without --expires drops it.
  ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
  EXPECT_FALSE(RootAttribute(ReadFile(manifest().string()), "expires"));
}

// The root's attributes stand in one order, each only where it was asked for; the game's path
// exactly as the operator gave it, signed or not.
TEST_F(Signing, TheRootNamesSerialExpiryAndGameInThatOrder) {
  MakeKey();
  const struct Row {
    const char* name;
    std::vector<std::string> options;
    std::string tag;  // "SERIAL" and "EXPIRES" stand for the values written
  } rows[] = {
      {"unsigned", {}, "<files>"},
      {"unsigned, a game",
       {"--game", "system\\vantorel.exe"},
       "<files game=\"system\\vantorel.exe\">"},
      {"signed", {"--sign", key().string()}, "<files serial=\"SERIAL\">"},
      {"signed, a game",
       {"--sign", key().string(), "--game", "bin/a & b"},
       "<files serial=\"SERIAL\" game=\"bin/a &amp; b\">"},
      {"signed, expiring, a game",
       {"--game", "system/vantorel", "--expires", "7", "--sign", key().string()},
       "<files serial=\"SERIAL\" expires=\"EXPIRES\" game=\"system/vantorel\">"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(server());
    const ProgramResult published = PublishGame(row.options);
    ASSERT_EQ(published.exitCode, 0) << published.err;
    const std::string xml = ReadFile(manifest().string());
    std::string expected = row.tag;
    for (const auto& [placeholder, name] : {std::pair{"SERIAL", "serial"}, {"EXPIRES", "expires"}})
      if (const std::size_t at = expected.find(placeholder); at != std::string::npos)
        expected.replace(at, std::string_view(placeholder).size(),
                         RootAttribute(xml, name).value_or("(none)"));
    EXPECT_EQ(RootTag(xml), expected);
  }
}

TEST_F(Signing, OptionsNoUpdaterCouldUseAreRefusedBeforeTheServerFolderIsTouched) {
  MakeKey();
  std::vector<std::string> nineKeys;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "key" + std::to_string(i);
    MakeKey(name);
    nineKeys.insert(nineKeys.end(), {"--sign", KeyPath(name)});
  }
  const struct Row {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  } rows[] = {
      {"an expiry without a key", {"--expires", "30"}, 2, "--expires requires --sign"},
      {"no days", {"--sign", key().string(), "--expires", "0"}, 2, "not in range 1 to 3650"},
      {"too many days",
       {"--sign", key().string(), "--expires", "3651"},
       2,
       "not in range 1 to 3650"},
      {"days that are no number", {"--sign", key().string(), "--expires", "7d"}, 2, "--expires"},
      {"the same key twice",
       {"--sign", key().string(), "--sign", key().string()},
       1,
       "is given twice"},
      {"nine keys", nineKeys, 1, "9 signing keys given; at most 8"},
      {"a game outside the updater's folder",
       {"--game", "../game"},
       1,
       "the game program path leaves the updater's folder: ../game"},
      {"an absolute game path", {"--game", "/usr/bin/game"}, 1, "relative"},
      {"an empty game path", {"--game", ""}, 1, "the game program path is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = PublishGame(row.options);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(server()));
  }
}

}  // namespace
}  // namespace publisher_test
