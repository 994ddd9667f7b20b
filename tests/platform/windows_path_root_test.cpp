// Where a Windows path's folders begin: making an install folder walks the path from there, so
// a root taken for a folder (a share's server, a "\\?\" prefix) fails the whole walk.
#include "platform/windows_path_root.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "test_support.h"

namespace platform {
namespace {

TEST(WindowsPathRoot, NamesTheDriveShareOrDevicePart) {
  struct {
    const char* path;
    const char* root;
  } cases[] = {
      {"C:\\Games\\x", "C:\\"},
      {"c:/Games", "c:/"},
      {"C:", "C:"},
      {"C:Games\\x", "C:"},
      {"\\\\server\\share\\new\\x", "\\\\server\\share\\"},
      {"//server/share/new", "//server/share/"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"\\\\?\\C:\\Games\\x", "\\\\?\\C:\\"},
      {"//?/Z:/tmp/new", "//?/Z:/"},
      {"\\\\.\\C:\\x", "\\\\.\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\new", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\unc\\server\\share", "\\\\?\\unc\\server\\share"},
      {"\\\\?\\UNCLE\\x", "\\\\?\\UNCLE\\"},
      {"\\\\?\\Volume{1b3c}\\x", "\\\\?\\Volume{1b3c}\\"},
      {"\\Games\\x", "\\"},
      {"Games\\x", ""},
      {"1:\\x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string path = c.path;
    EXPECT_EQ(path.substr(0, WindowsRootLength(path)), c.root) << c.path;
  }
}

#ifdef _WIN32
// The whole walk, through a "\\?\" path (one that Wine serves as Windows does) to a folder two
// levels below one that exists.
TEST(WindowsPathRoot, FoldersAreMadeBelowADevicePath) {
  testing_support::ScratchDir scratch;
  std::string full = AbsolutePath(scratch.Path());
  for (char& c : full)
    if (c == '/') c = '\\';
  for (const std::string& path : {"\\\\?\\" + full + "\\new\\sub", "//?/" + full + "/other/sub"}) {
    EXPECT_EQ(ForceDirectories(path), 0) << path;
    EXPECT_TRUE(DirectoryExists(path)) << path;
  }
  EXPECT_TRUE(DirectoryExists(scratch / "new/sub"));
  EXPECT_TRUE(DirectoryExists(scratch / "other/sub"));
}
#endif

}  // namespace
}  // namespace platform
