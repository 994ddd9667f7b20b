// The store of the newest serial a signed run accepted: what reads as a store, and how it is
// replaced.
#include "engine/serial_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "engine/update_mark.h"
#include "platform/exception.h"
#include "test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

std::string Bytes(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

TEST(SerialStore, LiesBesideTheUpdateMark) {
  EXPECT_EQ(SerialStoreName("bin\\game"), "bin/serial.dat");
  EXPECT_EQ(SerialStoreName("game"), "serial.dat");
}

TEST(SerialStore, OnlyEightBytesOfAPossibleSerialInARegularFileReadAsAStore) {
  const struct Case {
    const char* name;
    std::function<void(const ScratchDir& dir, const std::string& outside)> plant;
    std::optional<std::uint64_t> serial;
  } cases[] = {
      {"none", [](const ScratchDir&, const std::string&) {}, std::nullopt},
      {"eight bytes, little-endian",
       [](const ScratchDir& dir, const std::string&) {
         WriteFile(dir / "serial.dat", Bytes(0x0102030405060708));
       },
       0x0102030405060708},
      {"the largest serial",
       [](const ScratchDir& dir, const std::string&) {
         WriteFile(dir / "serial.dat", Bytes(INT64_MAX));
       },
       static_cast<std::uint64_t>(INT64_MAX)},
      {"zero",
       [](const ScratchDir& dir, const std::string&) { WriteFile(dir / "serial.dat", Bytes(0)); },
       std::nullopt},
      {"beyond any serial",
       [](const ScratchDir& dir, const std::string&) {
         WriteFile(dir / "serial.dat", Bytes(std::uint64_t{1} << 63));
       },
       std::nullopt},
      {"seven bytes",
       [](const ScratchDir& dir, const std::string&) {
         WriteFile(dir / "serial.dat", Bytes(5).substr(0, 7));
       },
       std::nullopt},
      {"nine bytes",
       [](const ScratchDir& dir, const std::string&) {
         WriteFile(dir / "serial.dat", Bytes(5) + "x");
       },
       std::nullopt},
      {"empty",
       [](const ScratchDir& dir, const std::string&) { WriteFile(dir / "serial.dat", ""); },
       std::nullopt},
      {"a folder",
       [](const ScratchDir& dir, const std::string&) { fs::create_directory(dir / "serial.dat"); },
       std::nullopt},
      // A link to a store with a high serial must not lock the player on it.
      {"a link to a store",
       [](const ScratchDir& dir, const std::string& outside) {
         WriteFile(outside, Bytes(99));
         fs::create_symlink(outside, dir / "serial.dat");
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir, elsewhere;
    c.plant(dir, elsewhere / "store");
    InstallFolder folder(dir.Path());
    ASSERT_EQ(folder.Open(), 0);
    EXPECT_EQ(ReadSerialStore(folder, "serial.dat"), c.serial);
  }
}

TEST(SerialStore, IsWrittenInOneStepAndNeverThroughALink) {
  ScratchDir dir, elsewhere;
  InstallFolder folder(dir.Path());
  ASSERT_EQ(folder.Open(), 0);
  fs::create_directory(dir / "bin");
  WriteSerialStore(folder, "bin/serial.dat", 0x1D9F0A);
  EXPECT_EQ(ReadFile(dir / "bin/serial.dat"), std::string("\x0A\x9F\x1D\0\0\0\0\0", 8));
  EXPECT_EQ(ReadSerialStore(folder, "bin/serial.dat"), 0x1D9F0Au);

  const std::string outside = elsewhere / "store";
  WriteFile(outside, "untouched");
  fs::remove(dir / "bin/serial.dat");
  fs::create_symlink(outside, dir / "bin/serial.dat");
  WriteSerialStore(folder, "bin/serial.dat", 7);
  EXPECT_EQ(ReadFile(outside), "untouched");
  EXPECT_FALSE(fs::is_symlink(dir / "bin/serial.dat"));
  EXPECT_EQ(ReadSerialStore(folder, "bin/serial.dat"), 7u);
  EXPECT_EQ(testing_support::ListFiles(dir / "bin"), std::vector<std::string>{"serial.dat"});
}

// A folder at the store's or the mark's name is no store and no mark: it is read as none, and
// the write after a successful run leaves it as it is instead of failing the run.
TEST(SerialStore, AFolderAtTheNameOfTheStoreOrTheMarkIsLeftAlone) {
  const struct Case {
    const char* name;
    std::function<void(const InstallFolder&)> write;
  } cases[] = {
      {"serial.dat",
       [](const InstallFolder& folder) { WriteSerialStore(folder, "serial.dat", 7); }},
      {"data.dat",
       [](const InstallFolder& folder) { (void)WriteUpdateMark(folder, "data.dat", 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::create_directory(dir / c.name);
    WriteFile(dir / c.name + "/the player's", "kept");
    InstallFolder folder(dir.Path());
    ASSERT_EQ(folder.Open(), 0);
    EXPECT_EQ(ReadSerialStore(folder, c.name), std::nullopt);
    EXPECT_NO_THROW(c.write(folder));
    EXPECT_TRUE(fs::is_directory(dir / c.name));
    EXPECT_EQ(testing_support::ListFiles(dir.Path()),
              std::vector<std::string>{std::string(c.name) + "/the player's"});
  }
}

// A write cut short (here by a file size limit, as a full disk or a kill would cut it) leaves
// the old store whole, and no temporary beside it.
TEST(SerialStore, AFailedWriteLeavesTheOldStore) {
  ScratchDir dir;
  InstallFolder folder(dir.Path());
  ASSERT_EQ(folder.Open(), 0);
  WriteSerialStore(folder, "serial.dat", 41);

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = before;
  tight.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  bool thrown = false;
  try {
    WriteSerialStore(folder, "serial.dat", 42);
  } catch (const platform::EFCreateError&) {
    thrown = true;
  }
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(thrown);
  EXPECT_EQ(ReadSerialStore(folder, "serial.dat"), 41u);
  EXPECT_EQ(testing_support::ListFiles(dir.Path()), std::vector<std::string>{"serial.dat"});
}

}  // namespace
}  // namespace engine
