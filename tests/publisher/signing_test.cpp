// publish's signing key and signed publications, through the program as operators run it; the
// signature is checked by OpenSSL's own command-line tool, not by our code.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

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

class Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(game() / "bin/game", "#!/bin/sh\necho game\n");
    WriteFile(game() / "maps/north.map", RandomBytes(20'000, 3));
  }
  fs::path game() const { return fs::path(folder.Path()) / "game"; }
  fs::path server() const { return fs::path(folder.Path()) / "server"; }
  fs::path key() const { return fs::path(folder.Path()) / "operator.key"; }
  // Makes the key; returns the public key's line.
  std::string MakeKey() {
    const ProgramResult made = Publish({"keygen", key().string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.out;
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

  // Nothing changed in the game: the manifest keeps its entries, gains its serial (a signed
  // manifest always has one) and gets its signature.
  ASSERT_EQ(PublishGame({"--sign", key().string()}).exitCode, 0);
  const std::string signedManifest = ReadFile((server() / "files.xml").string());
  const std::optional<std::string> serial = RootAttribute(signedManifest, "serial");
  ASSERT_TRUE(serial);
  std::string expected = unsignedManifest;
  expected.replace(expected.find("<files>"), 7, "<files serial=\"" + *serial + "\">");
  EXPECT_EQ(signedManifest, expected);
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

}  // namespace
}  // namespace publisher_test
