// updater-cli with the operator's public key against a loopback server: the manifest is read
// only under its valid signature, the self entry included. Each refusal states its box and
// exit status and leaves the folder exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "engine/sha256.h"
#include "platform/file_system.h"
#include "platform/resource_bundle.h"
#include "publisher/signing_key.h"
#include "resources/message_table.h"
#include "resources/public_key.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using testing_support::ProgramResult;
using testing_support::PublishedFile;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScratchDir;

const std::vector<PublishedFile> kGame = {
    {"bin\\game", "#!/bin/sh\necho game\n", true},
    {"maps\\north.map", testing_support::RandomBytes(30'000, 7)},
};

// What updater-cli prints for the box of message `n`.
std::string Box(int n) {
  return "Error: " + resources::ShippedMessageString(n).value() + "\n";
}

// Every file of the folder with its content, but the run lock's (made by every run).
std::map<std::string, std::string> Contents(const ScratchDir& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : testing_support::ListFiles(folder.Path()))
    if (name != ".updater.lock") contents[name] = ReadFile(folder / name);
  return contents;
}

// A stand-in for a new updater: a shell script that leaves a mark that it has started, with its
// arguments, and stops before the resources a program carries, which hold `key` (raw bytes)
// when one is given.
std::string NewProgram(const std::optional<std::string>& key) {
  const std::string script = "#!/bin/sh\necho \"$@\" > started.txt\nexit 0\n";
  platform::ResourceBundle bundle;
  if (key)
    bundle.Set({platform::ResourceType::kRawData,
                platform::ResourceKey::Name(resources::kPublicKeyResourceName),
                platform::Bytes(key->begin(), key->end())});
  const platform::Bytes joined = platform::JoinProgramFile(
      {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}, bundle);
  return {joined.begin(), joined.end()};
}

// The self element of a manifest that lists `program` as "updater-cli".
std::string SelfElement(const std::string& program) {
  return "<self path=\"updater-cli\" hash=\"" + testing_support::Md5Hex(program) + "\" size=\"" +
         std::to_string(testing_support::Bzip2(program).size()) + "\"/>\n";
}

// The mark a handed-over stand-in leaves, once its line is whole (the shell creates the file
// before echo fills it); "" when it has not started within a while.
std::string StartedLine(const ScratchDir& folder) {
  const auto started = [&] {
    return testing_support::Exists(folder / "started.txt") ? ReadFile(folder / "started.txt")
                                                           : std::string();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (started().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return started();
}

void FlipBit(std::string& text, std::size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
}

class SignedManifest : public ::testing::Test {
 protected:
  SignedManifest() { InstallOldVersions(install); }
  static void InstallOldVersions(const ScratchDir& folder) {
    for (const PublishedFile& file : kGame)
      testing_support::WriteFile(folder / platform::LocalPath(file.path), "old");
  }
  static publisher::SigningKey MakeKey(const std::string& path) {
    (void)publisher::GenerateSigningKey(path);
    return publisher::SigningKey::Load(path);
  }
  // Serves `manifest` and, when given, `signature` as its signature.
  void Serve(const std::string& text, const std::optional<std::string>& signature) {
    server.Publish(kGame);
    server.Put("/files.xml", text);
    if (signature)
      server.Put("/files.xml.sig", *signature);
    else
      server.Remove("/files.xml.sig");
  }
  ProgramResult Update(const std::string& program, std::vector<std::string> extra) {
    std::vector<std::string> arguments{"--dir",          install.Path(), "--server",
                                       server.Address(), "--game",       "bin\\game"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProgram(program, arguments);
  }

  ScratchDir keys, install;
  const publisher::SigningKey key = MakeKey(keys / "operator.key");
  const publisher::SigningKey otherKey = MakeKey(keys / "other.key");
  testing_support::UpdateServer server;
  const std::string manifest = testing_support::ManifestFor(kGame);
};

TEST_F(SignedManifest, OnlyAManifestUnderItsValidSignatureIsRead) {
  using Tamper = std::function<void(std::string & manifest, std::optional<std::string> & sig)>;
  const struct Row {
    const char* name;
    bool withKey;
    Tamper tamper;  // applied after signing
    int box;        // message number of the box; 0: none
  } rows[] = {
      {"no key, no signature: read unchecked", false,
       [](std::string&, std::optional<std::string>& sig) { sig.reset(); }, 0},
      {"no key, a wrong signature is not looked at", false,
       [](std::string&, std::optional<std::string>& sig) { FlipBit(*sig, 0); }, 0},
      {"key and its signature", true, [](std::string&, std::optional<std::string>&) {}, 0},
      {"key, signature missing", true,
       [](std::string&, std::optional<std::string>& sig) { sig.reset(); },
       resources::kMsgManifestNotSigned},
      {"key, signature truncated", true,
       [](std::string&, std::optional<std::string>& sig) { sig->pop_back(); },
       resources::kMsgManifestSignatureWrong},
      {"key, signature empty", true,
       [](std::string&, std::optional<std::string>& sig) { sig->clear(); },
       resources::kMsgManifestSignatureWrong},
      {"key, signature by another key", true,
       [this](std::string& text, std::optional<std::string>& sig) { sig = otherKey.Sign(text); },
       resources::kMsgManifestSignatureWrong},
      // A digit of a size stays a digit: the manifest still reads, only the signature tells.
      {"key, one bit of the manifest flipped", true,
       [](std::string& text, std::optional<std::string>&) {
         FlipBit(text, text.find("size=\"") + 6);
       },
       resources::kMsgManifestSignatureWrong},
      {"key, one bit of the signature flipped", true,
       [](std::string&, std::optional<std::string>& sig) { FlipBit(*sig, 40); },
       resources::kMsgManifestSignatureWrong},
      {"key, the signature followed by more bytes", true,
       [](std::string&, std::optional<std::string>& sig) { *sig += std::string(1000, 'x'); },
       resources::kMsgManifestSignatureWrong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir folder;
    InstallOldVersions(folder);
    const auto before = Contents(folder);
    std::string served = manifest;
    std::optional<std::string> signature = key.Sign(manifest);
    row.tamper(served, signature);
    Serve(served, signature);

    std::vector<std::string> arguments{"--dir",          folder.Path(), "--server",
                                       server.Address(), "--game",      "bin\\game"};
    if (row.withKey) arguments.insert(arguments.end(), {"--public-key", key.PublicKeyText()});
    const std::size_t earlierRequests = server.Requests().size();
    const ProgramResult result = RunProgram(UPDATER_CLI_PATH, arguments);
    if (row.box == 0) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(ReadFile(folder / "maps/north.map"), kGame[1].content);
      continue;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, Box(row.box));
    EXPECT_EQ(Contents(folder), before);
    // Nothing but the manifest and its signature was asked for.
    const auto requests = server.Requests();
    for (std::size_t i = earlierRequests; i < requests.size(); ++i)
      EXPECT_TRUE(requests[i].path == "/files.xml" || requests[i].path == "/files.xml.sig")
          << requests[i].path;
  }
}

TEST_F(SignedManifest, TheProgramsOwnKeyIsUsedUnlessTheOptionGivesAnother) {
  ScratchDir programs;
  const std::string program = programs / "updater-cli";
  std::filesystem::copy_file(UPDATER_CLI_PATH, program);
  const ProgramResult set =
      RunProgram(TAVROSK_PATH, {"set", program, "--server", server.Address(), "--shortcut", "",
                                "--game", "bin\\game", "--public-key", key.PublicKeyText()});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const auto before = Contents(install);

  Serve(manifest, otherKey.Sign(manifest));
  const ProgramResult refused = Update(program, {});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, Box(resources::kMsgManifestSignatureWrong));
  EXPECT_EQ(Contents(install), before);

  const ProgramResult overridden = Update(program, {"--public-key", otherKey.PublicKeyText()});
  EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
  EXPECT_EQ(ReadFile(install / "maps/north.map"), kGame[1].content);

  Serve(manifest, key.Sign(manifest));
  const ProgramResult own = Update(program, {"--full-check"});
  EXPECT_EQ(own.exitCode, 0) << own.err;
}

TEST_F(SignedManifest, ASelfEntryIsInstalledOnlyUnderAValidSignature) {
  const std::string newProgram = NewProgram(resources::ParsePublicKeyText(key.PublicKeyText()));
  const std::string program = install / "updater-cli";
  std::filesystem::copy_file(UPDATER_CLI_PATH, program);
  const std::string selfManifest = testing_support::ManifestFor(kGame, SelfElement(newProgram));
  const std::vector<std::string> withKey{"--public-key", key.PublicKeyText()};

  Serve(selfManifest, otherKey.Sign(selfManifest));
  server.Put("/updater-cli.bz2", testing_support::Bzip2(newProgram));
  const auto before = Contents(install);
  const ProgramResult refused = Update(program, withKey);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, Box(resources::kMsgManifestSignatureWrong));
  EXPECT_EQ(Contents(install), before);

  // Signed: the new program takes over, and checks under the same key.
  server.Put("/files.xml.sig", key.Sign(selfManifest));
  const ProgramResult handedOver = Update(program, withKey);
  ASSERT_EQ(handedOver.exitCode, 3) << handedOver.out << handedOver.err;
  const std::string started = StartedLine(install);
  EXPECT_NE(started.find(" --public-key " + key.PublicKeyText()), std::string::npos) << started;
}

// An older genuine publication may still list an updater without the key: handing over to it
// would switch the signature check off for good. A run that checked the manifest under a key,
// the program's own or the option's, hands over only to a program that carries that key; any
// other is not started, and the run goes on with the program as it is.
TEST_F(SignedManifest, ASignedRunHandsOverOnlyToAProgramThatCarriesItsKey) {
  const std::string ownKey = *resources::ParsePublicKeyText(key.PublicKeyText());
  const std::string foreignKey = *resources::ParsePublicKeyText(otherKey.PublicKeyText());
  const struct Row {
    const char* name;
    bool keyCarried;  // by the running program; otherwise given with --public-key
    std::optional<std::string> newKey;
    bool handedOver;
  } rows[] = {
      {"carried, the new program carries it", true, ownKey, true},
      {"carried, the new program carries none", true, std::nullopt, false},
      {"carried, the new program carries another", true, foreignKey, false},
      {"given, the new program carries none", false, std::nullopt, false},
      {"given, the new program carries it", false, ownKey, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir folder;
    InstallOldVersions(folder);
    const std::string program = folder / "updater-cli";
    std::filesystem::copy_file(UPDATER_CLI_PATH, program);
    std::vector<std::string> arguments{"--dir",          folder.Path(), "--server",
                                       server.Address(), "--game",      "bin\\game"};
    if (row.keyCarried) {
      const ProgramResult set =
          RunProgram(TAVROSK_PATH, {"set", program, "--server", "x/", "--shortcut", "", "--game",
                                    "bin\\game", "--public-key", key.PublicKeyText()});
      ASSERT_EQ(set.exitCode, 0) << set.err;
    } else {
      arguments.insert(arguments.end(), {"--public-key", key.PublicKeyText()});
    }
    const std::string programBefore = ReadFile(program);
    const std::string newProgram = NewProgram(row.newKey);
    const std::string selfManifest = testing_support::ManifestFor(kGame, SelfElement(newProgram));
    Serve(selfManifest, key.Sign(selfManifest));
    server.Put("/updater-cli.bz2", testing_support::Bzip2(newProgram));

    const ProgramResult result = RunProgram(program, arguments);
    if (row.handedOver) {
      EXPECT_EQ(result.exitCode, 3) << result.err;
      EXPECT_NE(StartedLine(folder), "");
      continue;
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(
        result.err,
        "Warning: " + resources::ShippedMessageString(resources::kMsgSelfUpdateKeyMissing).value() +
            "\n");
    EXPECT_EQ(ReadFile(program), programBefore);
    EXPECT_FALSE(testing_support::Exists(folder / "updater-cli.new"));
    EXPECT_FALSE(testing_support::Exists(folder / "update.sh"));
    EXPECT_EQ(ReadFile(folder / "maps/north.map"), kGame[1].content);
  }
}

// How a manifest's entries carry SHA-256 digests.
enum class Sha256Digests {
  kNone,
  kRight,
  kWrongSha256,  // maps\north.map's SHA-256 is another file's, its MD5 is right
  kWrongMd5,     // maps\north.map's MD5 is another file's, its SHA-256 is right
};

// The manifest of kGame with the root attributes `root` ("" for none) and the digests `sha256`.
std::string TermsManifest(const std::string& root, Sha256Digests sha256) {
  std::string text = testing_support::ManifestFor(kGame);
  if (!root.empty()) text.replace(text.find("<files>"), 7, "<files " + root + ">");
  if (sha256 == Sha256Digests::kNone) return text;
  for (const PublishedFile& file : kGame) {
    const bool tampered = file.path == "maps\\north.map";
    const std::string md5 = testing_support::Md5Hex(file.content);
    const std::string listedMd5 = tampered && sha256 == Sha256Digests::kWrongMd5
                                      ? testing_support::Md5Hex(file.content + "x")
                                      : md5;
    const std::string listedSha256 = engine::Sha256Hex(engine::Sha256Of(
        tampered && sha256 == Sha256Digests::kWrongSha256 ? file.content + "x" : file.content));
    const std::string hash = "hash=\"" + md5 + "\"";
    text.replace(text.find(hash), hash.size(),
                 "hash=\"" + listedMd5 + "\" sha256=\"" + listedSha256 + "\"");
  }
  return text;
}

// The serial a folder's store holds, read as its 8 bytes; nothing without a store.
std::optional<std::uint64_t> StoredSerial(const ScratchDir& folder) {
  if (!testing_support::Exists(folder / "bin/serial.dat")) return std::nullopt;
  const std::string bytes = ReadFile(folder / "bin/serial.dat");
  if (bytes.size() != 8) return 0;
  std::uint64_t serial = 0;
  for (std::size_t i = 0; i < 8; ++i)
    serial |= std::uint64_t{static_cast<std::uint8_t>(bytes[i])} << (8 * i);
  return serial;
}

// What a signed publication states about itself (its serial, expiry and game) and which of
// several keys and signatures count. A row may first have a run under `key` accept a manifest
// of serial `earlier` (the game files are then made old again, so that an accepted manifest
// would write them). A refused manifest shows its box, ends the run failed (exit 1) and leaves
// the folder, serial store included, as it was.
TEST_F(SignedManifest, APublicationIsHeldToWhatItStatesAboutItself) {
  const publisher::SigningKey thirdKey = MakeKey(keys / "third.key");
  const publisher::SigningKey* const k1 = &key;
  const publisher::SigningKey* const k2 = &otherKey;
  const publisher::SigningKey* const k3 = &thirdKey;
  enum class Outcome { kUpdated, kRefused, kMismatch };
  const struct Row {
    const char* name;
    std::optional<std::uint64_t> earlier;
    std::vector<const publisher::SigningKey*> carried;  // given with --public-key, in order
    std::string root;
    std::vector<const publisher::SigningKey*> signers;  // the signature file, in order
    Sha256Digests sha256;
    Outcome outcome;
    int box;  // kRefused: the box's message
    std::optional<std::uint64_t> storedAfter;
  } rows[] = {
      {"first serial is stored",
       {},
       {k1},
       "serial=\"100\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       100},
      {"newer serial raises the store",
       100,
       {k1},
       "serial=\"200\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       200},
      {"equal serial is read again",
       200,
       {k1},
       "serial=\"200\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       200},
      {"older serial after a newer",
       200,
       {k1},
       "serial=\"100\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestRolledBack,
       200},
      {"no serial after one was stored",
       200,
       {k1},
       "",
       {k1},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestRolledBack,
       200},
      {"without a key an older serial is read",
       200,
       {},
       "serial=\"100\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       200},
      {"serial that does not read",
       {},
       {k1},
       "serial=\"0100\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kRefused,
       0,
       {}},
      {"expired",
       {},
       {k1},
       "serial=\"5\" expires=\"2000-01-01T00:00:00Z\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestExpired,
       {}},
      {"not yet expired",
       {},
       {k1},
       "serial=\"5\" expires=\"2999-01-01T00:00:00Z\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       5},
      {"no expiry", {}, {k1}, "serial=\"5\"", {k1}, Sha256Digests::kNone, Outcome::kUpdated, 0, 5},
      {"its own game",
       {},
       {k1},
       "serial=\"5\" game=\"bin\\game\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       5},
      {"another game",
       {},
       {k1},
       "serial=\"5\" game=\"bin\\other\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestForAnotherGame,
       {}},
      {"another game without a key",
       {},
       {},
       "game=\"bin\\other\"",
       {},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestForAnotherGame,
       {}},
      {"two keys carried, the first signs",
       {},
       {k1, k2},
       "serial=\"7\"",
       {k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       7},
      {"two keys carried, the second signs",
       {},
       {k1, k2},
       "serial=\"7\"",
       {k2},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       7},
      {"two keys carried, neither signs",
       {},
       {k1, k2},
       "serial=\"7\"",
       {k3},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestSignatureWrong,
       {}},
      {"two signatures, only the second verifies",
       {},
       {k1},
       "serial=\"7\"",
       {k3, k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       7},
      {"two signatures, neither verifies",
       {},
       {k1},
       "serial=\"7\"",
       {k2, k3},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestSignatureWrong,
       {}},
      {"eight signatures, the last verifies",
       {},
       {k1},
       "serial=\"7\"",
       {k2, k3, k2, k3, k2, k3, k2, k1},
       Sha256Digests::kNone,
       Outcome::kUpdated,
       0,
       7},
      {"nine signatures",
       {},
       {k1},
       "serial=\"7\"",
       {k1, k1, k1, k1, k1, k1, k1, k1, k1},
       Sha256Digests::kNone,
       Outcome::kRefused,
       resources::kMsgManifestSignatureWrong,
       {}},
      {"SHA-256 digests",
       {},
       {k1},
       "serial=\"7\"",
       {k1},
       Sha256Digests::kRight,
       Outcome::kUpdated,
       0,
       7},
      // The SHA-256 decides: a file whose MD5 matches but SHA-256 does not is refused, and one
      // whose SHA-256 matches is taken whatever its MD5.
      {"SHA-256 wrong, MD5 right",
       {},
       {k1},
       "serial=\"7\"",
       {k1},
       Sha256Digests::kWrongSha256,
       Outcome::kMismatch,
       0,
       {}},
      {"SHA-256 right, MD5 wrong",
       {},
       {k1},
       "serial=\"7\"",
       {k1},
       Sha256Digests::kWrongMd5,
       Outcome::kUpdated,
       0,
       7},
      {"SHA-256 wrong, MD5 right, unsigned",
       {},
       {},
       "",
       {},
       Sha256Digests::kWrongSha256,
       Outcome::kMismatch,
       0,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir folder;
    InstallOldVersions(folder);
    const std::vector<std::string> common{"--dir",  folder.Path(), "--server",    server.Address(),
                                          "--game", "bin\\game",   "--full-check"};
    if (row.earlier) {
      const std::string earlier =
          TermsManifest("serial=\"" + std::to_string(*row.earlier) + "\"", Sha256Digests::kNone);
      Serve(earlier, key.Sign(earlier));
      std::vector<std::string> arguments = common;
      arguments.insert(arguments.end(), {"--public-key", key.PublicKeyText()});
      const ProgramResult accepted = RunProgram(UPDATER_CLI_PATH, arguments);
      ASSERT_EQ(accepted.exitCode, 0) << accepted.err;
      ASSERT_EQ(StoredSerial(folder), row.earlier);
      InstallOldVersions(folder);
    }
    const std::string served = TermsManifest(row.root, row.sha256);
    std::string signatures;
    for (const publisher::SigningKey* signer : row.signers) signatures += signer->Sign(served);
    Serve(served, signatures);
    std::vector<std::string> arguments = common;
    for (const publisher::SigningKey* carried : row.carried)
      arguments.insert(arguments.end(), {"--public-key", carried->PublicKeyText()});
    const auto before = Contents(folder);

    const ProgramResult result = RunProgram(UPDATER_CLI_PATH, arguments);
    EXPECT_EQ(StoredSerial(folder), row.storedAfter);
    switch (row.outcome) {
      case Outcome::kUpdated:
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadFile(folder / "maps/north.map"), kGame[1].content);
        break;
      case Outcome::kRefused:
        EXPECT_EQ(result.exitCode, 1);
        if (row.box != 0)
          EXPECT_EQ(result.err, Box(row.box));
        else
          EXPECT_EQ(result.err, "Error in XML file!: Invalid serial: 0100\n");
        EXPECT_EQ(Contents(folder), before);
        break;
      case Outcome::kMismatch:
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("Hashes mismatch!"), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(folder / "maps/north.map"), "old");
        break;
    }
  }
}

}  // namespace
