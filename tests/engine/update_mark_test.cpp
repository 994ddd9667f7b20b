#include "engine/update_mark.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "test_support.h"

namespace engine {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

TEST(UpdateMark, PathFollowsTheGameProgramsFolder) {
  EXPECT_EQ(UpdateMarkFilePath("/g", "system\\game.bin"), "/g/system/data.dat");
  EXPECT_EQ(UpdateMarkFilePath("/g", "system/game.bin"), "/g/system/data.dat");
  EXPECT_EQ(UpdateMarkFilePath("/g", "game.bin"), "/g/data.dat");
  EXPECT_EQ(UpdateMarkFilePath("/g", ""), "/g/data.dat");
}

TEST(UpdateMark, WritesTheEightBytesLittleEndian) {
  ScratchDir dir;
  WriteUpdateMark(dir / "data.dat", 0x1D9F0A);
  EXPECT_EQ(ReadFile(dir / "data.dat"), std::string("\x0A\x9F\x1D\0\0\0\0\0", 8));
  EXPECT_EQ(ReadUpdateMark(dir / "data.dat", 0), 0x1D9F0A);
  EXPECT_EQ(testing_support::ListFiles(dir.Path()), std::vector<std::string>{"data.dat"});
}

TEST(UpdateMark, ReadingShortLongAndMissingFiles) {
  ScratchDir dir;
  EXPECT_EQ(ReadUpdateMark(dir / "data.dat", 42), 42);
  WriteFile(dir / "data.dat", "");
  EXPECT_EQ(ReadUpdateMark(dir / "data.dat", 42), 0);
  WriteFile(dir / "data.dat", "\x01\x02\x03");
  EXPECT_EQ(ReadUpdateMark(dir / "data.dat", 42), 0x030201);
  WriteFile(dir / "data.dat", std::string("\x01\0\0\0\0\0\0\0\xFF\xFF", 10));
  EXPECT_EQ(ReadUpdateMark(dir / "data.dat", 42), 1);
}

TEST(UpdateMark, AFolderThatDoesNotExistGivesTheCreateError) {
  ScratchDir dir;
  const std::string path = dir / "missing/data.dat";
  try {
    WriteUpdateMark(path, 1);
    FAIL() << "written";
  } catch (const platform::EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + path + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace engine
