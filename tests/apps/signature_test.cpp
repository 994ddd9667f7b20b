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
#include "publisher/signing_key.h"
#include "resources/message_table.h"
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
  // The new program only leaves a mark that it has started, with its arguments.
  const std::string newProgram = "#!/bin/sh\necho \"$@\" > started.txt\n";
  const std::string program = install / "updater-cli";
  std::filesystem::copy_file(UPDATER_CLI_PATH, program);
  const std::string stream = testing_support::Bzip2(newProgram);
  const std::string self = "<self path=\"updater-cli\" hash=\"" +
                           testing_support::Md5Hex(newProgram) + "\" size=\"" +
                           std::to_string(stream.size()) + "\"/>\n";
  const std::string selfManifest = testing_support::ManifestFor(kGame, self);
  const std::vector<std::string> withKey{"--public-key", key.PublicKeyText()};

  Serve(selfManifest, otherKey.Sign(selfManifest));
  server.Put("/updater-cli.bz2", stream);
  const auto before = Contents(install);
  const ProgramResult refused = Update(program, withKey);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, Box(resources::kMsgManifestSignatureWrong));
  EXPECT_EQ(Contents(install), before);

  // Signed: the new program takes over, and checks under the same key.
  server.Put("/files.xml.sig", key.Sign(selfManifest));
  const ProgramResult handedOver = Update(program, withKey);
  ASSERT_EQ(handedOver.exitCode, 3) << handedOver.out << handedOver.err;
  // The shell creates the file before echo fills it: wait for the whole line.
  const auto started = [&] {
    return testing_support::Exists(install / "started.txt") ? ReadFile(install / "started.txt")
                                                            : std::string();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (started().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(started().find(" --public-key " + key.PublicKeyText()), std::string::npos) << started();
}

}  // namespace
