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
      {"no key, no signature: as before", false,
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

}  // namespace
