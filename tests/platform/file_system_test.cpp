// The calls the engine's safety rests on: a create that only ever makes a new file, paths below
// the install folder that never go through a link, and the run lock, against what may be
// planted at their names.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/folder.h"
#include "platform/run_lock.h"
#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// The error numbers differ (errno, GetLastError numbers); and Wine 8's CreateSymbolicLinkW
// reports success but makes nothing, so the rows with links run on Linux only.
#ifdef _WIN32
constexpr int kExists = 80;        // ERROR_FILE_EXISTS
constexpr int kFolderExists = 80;  // ERROR_FILE_EXISTS
constexpr int kNotFolder = 267;    // ERROR_DIRECTORY
constexpr int kIsFolder = 5;       // ERROR_ACCESS_DENIED
constexpr bool kLinksCanBePlanted = false;
#else
constexpr int kExists = EEXIST;
constexpr int kFolderExists = EEXIST;
constexpr int kNotFolder = ENOTDIR;
constexpr int kIsFolder = EISDIR;
constexpr bool kLinksCanBePlanted = true;
#endif
constexpr int kLink = kLinkRefusedError;

// What a test puts at a name before the call.
enum class Planted {
  kNothing,
  kFile,
  kLinkToOutsideFile,
  kLinkToOutsideFolder,
  kLinkToInsideFolder,
  kDanglingLink,
  kFolder,
  kFifo
};

// Plants `what` at dir/name; the outside file lies in `outside`.
void Plant(Planted what, const ScratchDir& dir, const std::string& name,
           const ScratchDir& outside) {
  const std::string path = dir / name;
  switch (what) {
    case Planted::kNothing:
      break;
    case Planted::kFile:
      WriteFile(path, "mine");
      break;
    case Planted::kLinkToOutsideFile:
      WriteFile(outside / "victim", "outside");
      fs::create_symlink(outside / "victim", path);
      break;
    case Planted::kLinkToOutsideFolder:
      fs::create_symlink(outside.Path(), path);
      break;
    case Planted::kLinkToInsideFolder:
      fs::create_directory(dir / "inside");
      fs::create_symlink("inside", path);
      break;
    case Planted::kDanglingLink:
      fs::create_symlink(outside / "created-through-link", path);
      break;
    case Planted::kFolder:
      fs::create_directory(path);
      break;
    case Planted::kFifo:
#ifndef _WIN32
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
#endif
      break;
  }
}

bool IsLink(Planted planted) {
  return planted == Planted::kLinkToOutsideFile || planted == Planted::kLinkToOutsideFolder ||
         planted == Planted::kLinkToInsideFolder || planted == Planted::kDanglingLink;
}

// Nothing outside the folder was created or changed.
void ExpectOutsideUntouched(const ScratchDir& outside) {
  EXPECT_FALSE(Exists(outside / "created-through-link"));
  if (Exists(outside / "victim")) {
    EXPECT_EQ(ReadFile(outside / "victim"), "outside");
  }
}

TEST(FileSystem, CreateNewFileMakesOnlyANewFileAndNeverFollowsALink) {
  struct {
    const char* name;
    Planted planted;
    int error;
  } cases[] = {
      {"free name", Planted::kNothing, 0},
      {"a file", Planted::kFile, kExists},
      {"a link to an outside file", Planted::kLinkToOutsideFile, kExists},
      {"a dangling link", Planted::kDanglingLink, kExists},
      {"a folder", Planted::kFolder, kFolderExists},
  };
  for (const auto& c : cases) {
    if (IsLink(c.planted) && !kLinksCanBePlanted) continue;
    SCOPED_TRACE(c.name);
    ScratchDir dir, outside;
    Plant(c.planted, dir, "new", outside);
    Folder folder;
    ASSERT_EQ(folder.Open(dir.Path()), 0);
    OsFile file;
    EXPECT_EQ(folder.CreateNewFile("new", file), c.error);
    EXPECT_EQ(file.IsOpen(), c.error == 0);
    std::size_t written = 0;
    if (file.IsOpen()) {
      EXPECT_EQ(file.Write("data", 4, written), 0);
    }
    file.Close();
    ExpectOutsideUntouched(outside);
    if (c.planted == Planted::kFile) {
      EXPECT_EQ(ReadFile(dir / "new"), "mine");
    }
    if (c.error == 0) {
      EXPECT_EQ(ReadFile(dir / "new"), "data");
    }
  }
}

TEST(FileSystem, PathsBelowAFolderNeverGoThroughALink) {
  struct {
    const char* name;
    Planted planted;  // at "sub"
    int error;        // of every call below
  } cases[] = {
      {"a folder", Planted::kFolder, 0},
      {"a link to an outside folder", Planted::kLinkToOutsideFolder, kLink},
      {"a link staying inside", Planted::kLinkToInsideFolder, kLink},
      {"a dangling link", Planted::kDanglingLink, kLink},
      {"a file", Planted::kFile, kNotFolder},
  };
  for (const bool partByPart : {false, true}) {
    UsePartByPartResolution(partByPart);
    for (const auto& c : cases) {
      if (IsLink(c.planted) && !kLinksCanBePlanted) continue;
      SCOPED_TRACE(std::string(c.name) + (partByPart ? ", part by part" : ", openat2"));
      ScratchDir dir, outside;
      Plant(c.planted, dir, "sub", outside);
      Folder root, sub;
      ASSERT_EQ(root.Open(dir.Path()), 0);
      EXPECT_EQ(root.CreateFolders("sub/new/deeper"), c.error);
      EXPECT_EQ(root.OpenFolder("sub/new", sub), c.error);
      EXPECT_EQ(sub.IsOpen(), c.error == 0);
      if (sub.IsOpen()) {
        OsFile file;
        EXPECT_EQ(sub.CreateNewFile("file", file), 0);
      }
      EXPECT_TRUE(fs::is_empty(outside.Path()));
      EXPECT_FALSE(Exists(dir / "inside/new"));
      EXPECT_EQ(Exists(dir / "sub/new/file"), c.error == 0);
    }
  }
  UsePartByPartResolution(false);
}

TEST(FileSystem, ARenameReplacesALinkAndModesChangeOnlyOnRegularFiles) {
  struct {
    const char* name;
    Planted planted;  // at "game"
    int makeExecutable;
  } cases[] = {
      {"a file", Planted::kFile, 0},
      {"a link to an outside file", Planted::kLinkToOutsideFile, kLink},
      {"a dangling link", Planted::kDanglingLink, kLink},
  };
  for (const auto& c : cases) {
    if (IsLink(c.planted) && !kLinksCanBePlanted) continue;
    SCOPED_TRACE(c.name);
    ScratchDir dir, outside;
    Plant(c.planted, dir, "game", outside);
    Folder folder;
    ASSERT_EQ(folder.Open(dir.Path()), 0);
#ifdef _WIN32
    // Windows files carry no mode: nothing to keep, nothing to set.
    EXPECT_EQ(folder.FileMode("game"), std::nullopt);
    EXPECT_EQ(folder.MakeExecutable("game"), c.makeExecutable);
#else
    if (c.planted == Planted::kFile) {
      ASSERT_EQ(::chmod((dir / "game").c_str(), 0640), 0);
    }
    EXPECT_EQ(folder.FileMode("game"),
              c.planted == Planted::kFile ? std::optional<unsigned>(0640) : std::nullopt);
    EXPECT_EQ(folder.MakeExecutable("game"), c.makeExecutable);
    if (c.planted == Planted::kFile) {
      EXPECT_EQ(folder.FileMode("game"), 0750u);  // group may read, others may not
    }
    ExpectOutsideUntouched(outside);
    if (c.planted == Planted::kLinkToOutsideFile) {
      struct stat info;
      ASSERT_EQ(::stat((outside / "victim").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0111, 0u) << "made executable through the link";
    }
#endif

    WriteFile(dir / "new", "new");
    EXPECT_EQ(folder.Rename("new", "game"), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "game")));
    EXPECT_EQ(ReadFile(dir / "game"), "new");
    ExpectOutsideUntouched(outside);
  }
}

TEST(FileSystem, RunLockIsTakenOnlyOnARegularFileOfItsOwn) {
  struct {
    const char* name;
    Planted planted;
    RunLock::State state;
    int error;
  } cases[] = {
      {"no file yet", Planted::kNothing, RunLock::State::kHeld, 0},
      {"the file of an earlier run", Planted::kFile, RunLock::State::kHeld, 0},
      {"a link to an outside file", Planted::kLinkToOutsideFile, RunLock::State::kFailed, kLink},
      {"a dangling link", Planted::kDanglingLink, RunLock::State::kFailed, kLink},
      {"a folder", Planted::kFolder, RunLock::State::kFailed, kIsFolder},
#ifndef _WIN32
      {"a FIFO (must not block)", Planted::kFifo, RunLock::State::kFailed, EINVAL},
#endif
  };
  for (const auto& c : cases) {
    if (IsLink(c.planted) && !kLinksCanBePlanted) continue;
    SCOPED_TRACE(c.name);
    ScratchDir dir, outside;
    Plant(c.planted, dir, "lock", outside);
    RunLock lock;
    const RunLock::Result result = lock.TryAcquire(dir / "lock");
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(lock.Held(), c.state == RunLock::State::kHeld);
    ExpectOutsideUntouched(outside);
    // The content of the lock file is never changed.
    if (c.planted == Planted::kFile) {
      EXPECT_EQ(ReadFile(dir / "lock"), "mine");
    }
  }
}

TEST(FileSystem, RunLockExcludesEveryOtherOpenUntilReleased) {
  ScratchDir dir;
  RunLock first, second;
  ASSERT_EQ(first.TryAcquire(dir / "lock").state, RunLock::State::kHeld);
  EXPECT_EQ(second.TryAcquire(dir / "lock").state, RunLock::State::kHeldByAnother);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_TRUE(Exists(dir / "lock"));  // released, never deleted
  EXPECT_EQ(second.TryAcquire(dir / "lock").state, RunLock::State::kHeld);
}

}  // namespace
}  // namespace platform
