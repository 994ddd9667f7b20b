// publish and publish check, as operators run them, against a server folder that others can
// write: a FIFO, a device or a link at a name publish reads must neither hold it nor feed it
// without end. Each run is bounded by timeout(1) only so that a hang fails the test instead of
// holding it (timeout's own exit codes, 124 and 137, then tell it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/manifest.h"
#include "run_program.h"
#include "test_files.h"

namespace publisher_test {
namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;

namespace fs = std::filesystem;

ProgramResult PublishBounded(const std::vector<std::string>& arguments) {
  std::vector<std::string> bounded{"-k", "10", "120", PUBLISH_PROGRAM};
  bounded.insert(bounded.end(), arguments.begin(), arguments.end());
  return RunProgram("timeout", bounded);
}

class ServerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(game() / "data/big.pak", RandomBytes(3 << 20, 5));
    WriteFile(game() / "bin/game", "#!/bin/sh\necho game\n");
    const ProgramResult made = PublishBounded({"keygen", key().string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // Every row starts from a publication made anew with `arguments`.
  void PublishAnew(const std::vector<std::string>& arguments) {
    fs::remove_all(server());
    const ProgramResult published = PublishBounded(arguments);
    ASSERT_EQ(published.exitCode, 0) << published.err;
  }
  fs::path game() const { return fs::path(folder.Path()) / "game"; }
  fs::path server() const { return fs::path(folder.Path()) / "server"; }
  fs::path key() const { return fs::path(folder.Path()) / "operator.key"; }

  ScratchDir folder;
};

void PlantFifo(const fs::path& at) {
  fs::remove(at);
  ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
}

void PlantEndlessDevice(const fs::path& at) {
  fs::remove(at);
  fs::create_symlink("/dev/zero", at);
}

TEST_F(ServerFolder, AFifoOrADeviceAtANamePublishReadsIsRefusedAtOnce) {
  const struct Row {
    const char* name;
    const char* planted;  // below the server folder
    std::function<void(const fs::path&)> plant;
    bool sign;
    const char* message;  // a part of the refusal on stderr
  } rows[] = {
      {"a FIFO at the manifest", "files.xml", PlantFifo, false, "/files.xml is not a regular file"},
      {"a FIFO at the manifest, signing", "files.xml", PlantFifo, true,
       "/files.xml is not a regular file"},
      {"an endless device at the manifest", "files.xml", PlantEndlessDevice, false,
       "/files.xml is not a regular file"},
      {"an endless device at the signature", "files.xml.sig", PlantEndlessDevice, false,
       "/files.xml.sig is not a regular file"},
      {"an endless device at the signature, signing", "files.xml.sig", PlantEndlessDevice, true,
       "/files.xml.sig is not a regular file"},
      {"a FIFO at the signature, signing", "files.xml.sig", PlantFifo, true,
       "/files.xml.sig is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments{game().string(), server().string()};
    if (row.sign) arguments.insert(arguments.end(), {"--sign", key().string()});
    ASSERT_NO_FATAL_FAILURE(PublishAnew(arguments));
    row.plant(server() / row.planted);
    const fs::file_type planted = fs::symlink_status(server() / row.planted).type();
    const ProgramResult published = PublishBounded(arguments);
    EXPECT_EQ(published.exitCode, 1) << published.err;
    EXPECT_NE(published.err.find(row.message), std::string::npos) << published.err;
    EXPECT_EQ(fs::symlink_status(server() / row.planted).type(), planted);
  }
}

// An index or a ".bz2" is publish's own output: one that is not a regular file is not read, and
// the next publish puts a sound one in its place.
TEST_F(ServerFolder, AFifoOrADeviceAtAnIndexIsReplacedNotRead) {
  const struct Row {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } rows[] = {
      {"a FIFO", PlantFifo},
      {"an endless device", PlantEndlessDevice},
  };
  const fs::path index = server() / "data/big.pak.bz2.chunks";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(PublishAnew({game().string(), server().string()}));
    row.plant(index);
    const ProgramResult published = PublishBounded({game().string(), server().string()});
    EXPECT_EQ(published.exitCode, 0) << published.err;
    EXPECT_EQ(fs::symlink_status(index).type(), fs::file_type::regular);
    const ProgramResult check = PublishBounded({"check", server().string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
  }
}

// publish check reads what it checks the same way, and names each file it would not read.
TEST_F(ServerFolder, CheckRefusesAFifoOrADeviceWithoutWaiting) {
  const struct Row {
    const char* name;
    const char* planted;
    std::function<void(const fs::path&)> plant;
    const char* message;
  } rows[] = {
      {"a FIFO at the manifest", "files.xml", PlantFifo, "/files.xml is not a regular file"},
      {"an endless device at the manifest", "files.xml", PlantEndlessDevice,
       "/files.xml is not a regular file"},
      {"a FIFO at an index", "data/big.pak.bz2.chunks", PlantFifo,
       "data/big.pak.bz2.chunks: not a regular file"},
      {"an endless device at an index", "data/big.pak.bz2.chunks", PlantEndlessDevice,
       "data/big.pak.bz2.chunks: not a regular file"},
      {"a FIFO at a .bz2", "data/big.pak.bz2", PlantFifo,
       "data/big.pak.bz2.chunks: its .bz2 is not a regular file"},
      {"an endless device at a .bz2", "data/big.pak.bz2", PlantEndlessDevice,
       "data/big.pak.bz2.chunks: its .bz2 is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(PublishAnew({game().string(), server().string()}));
    row.plant(server() / row.planted);
    const ProgramResult check = PublishBounded({"check", server().string()});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    EXPECT_NE(check.err.find(row.message), std::string::npos) << check.err;
  }
}

// A manifest or a signature larger than any the updater reads is not read whole: the manifest
// is refused, and such a signature file, which updaters would not take either, vouches for
// nothing.
TEST_F(ServerFolder, AManifestOrSignatureBeyondWhatUpdatersReadIsNotReadWhole) {
  const struct Row {
    const char* name;
    const char* file;
    std::uint64_t size;
    bool sign;
    int exitCode;
    const char* message;
  } rows[] = {
      {"a manifest over 64 MB", "files.xml", engine::kMaxManifestBytes + 1, false, 1,
       "/files.xml is larger than 64 MB"},
      {"a signature file over eight signatures", "files.xml.sig", 8 * 64 + 1, true, 0,
       "/files.xml is not signed by any of the keys given"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments{game().string(), server().string()};
    if (row.sign) arguments.insert(arguments.end(), {"--sign", key().string()});
    ASSERT_NO_FATAL_FAILURE(PublishAnew(arguments));
    fs::resize_file(server() / row.file, row.size);
    const ProgramResult published = PublishBounded(arguments);
    EXPECT_EQ(published.exitCode, row.exitCode) << published.err;
    EXPECT_NE(published.err.find(row.message), std::string::npos) << published.err;
  }
}

}  // namespace
}  // namespace publisher_test
