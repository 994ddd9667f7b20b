/*
 * Checks that the update mark is stored as eight raw bytes which read back to the same 64-bit
 * value, and that a write into a missing folder throws an error naming the full path.
 */
#include "engine/update_mark.h"

#include <gtest/gtest.h>

#include <bit>

#include "platform/exception.h"
#include "resources/settings.h"
#include "test_support.h"

namespace engine {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;

TEST(UpdateMark, WritesTheEightBytesLittleEndian) {
  ScratchDir dir;
  InstallFolder folder(dir.Path());
  ASSERT_EQ(folder.Open(), 0);
  EXPECT_TRUE(WriteUpdateMark(folder, "data.dat", 0x1D9F0A));
  // The length 8 is needed: built from the pointer alone, the expected string would end at the
  // first zero byte and hold three bytes.
  EXPECT_EQ(ReadFile(dir / "data.dat"), std::string("\x0A\x9F\x1D\0\0\0\0\0", 8));
  EXPECT_EQ(std::bit_cast<std::int64_t>(resources::ReadUpdateMark(dir / "data.dat")), 0x1D9F0A);
  // Nothing else may remain in the folder, such as a temporary file.
  EXPECT_EQ(testing_support::ListFiles(dir.Path()), std::vector<std::string>{"data.dat"});
}

TEST(UpdateMark, AFolderThatDoesNotExistGivesTheCreateError) {
  ScratchDir dir;
  InstallFolder folder(dir.Path());
  ASSERT_EQ(folder.Open(), 0);
  const std::string path = dir / "missing/data.dat";
  try {
    (void)WriteUpdateMark(folder, "missing/data.dat", 1);
    FAIL() << "written";
  } catch (const platform::EFCreateError& error) {
#ifdef _WIN32
    const std::string missing = "File not found.";  // error 2 in Wine's words
#else
    const std::string missing = "No such file or directory";
#endif
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + path + "\". " + missing);
  }
}

}  // namespace
}  // namespace engine
