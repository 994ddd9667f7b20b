// updater-cli on a real small disk: a tmpfs mounted in a mount namespace of its own, which an
// unprivileged user gets with `unshare -rm`. The disk's own free space decides; nothing is
// faked. Skipped where the system grants no such namespace.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>

#include "engine/stream_writer.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using testing_support::Md5Hex;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScratchDir;

// Mounts a tmpfs of "$1" bytes over "$2", copies the files of "$3" into it and runs updater-cli
// ("$4") on it against the server "$5". Its output, exit code and the MD5 of every file it left
// go to "$6", outside the tmpfs, which goes with the namespace.
constexpr const char* kRunOnSmallDisk = R"(set -e
mount -t tmpfs -o size="$1" tmpfs "$2"
cp -a "$3/." "$2/"
set +e
"$4" --dir "$2" --server "$5" >"$6/out" 2>"$6/err"
echo $? >"$6/code"
cd "$2" && find . -type f -exec md5sum {} + >"$6/files")";

bool CanMountUnprivileged() {
  ScratchDir probe;
  try {
    return RunProgram("unshare", {"-rm", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", probe.Path()})
               .exitCode == 0;
  } catch (const std::exception&) {
    return false;  // no unshare at all
  }
}

struct SmallDiskRun {
  int exitCode = -1;
  std::string err;
  std::map<std::string, std::string> files;  // name -> MD5 of what the run left
};

SmallDiskRun RunOnSmallDisk(std::uint64_t diskBytes, const ScratchDir& seed,
                            const std::string& address) {
  ScratchDir mountPoint, results;
  const auto shell = RunProgram(
      "unshare", {"-rm", "sh", "-c", kRunOnSmallDisk, "sh", std::to_string(diskBytes),
                  mountPoint.Path(), seed.Path(), UPDATER_CLI_PATH, address, results.Path()});
  EXPECT_EQ(shell.exitCode, 0) << shell.err;
  SmallDiskRun run;
  run.exitCode = std::stoi("0" + ReadFile(results / "code"));
  run.err = ReadFile(results / "err");
  std::istringstream lines(ReadFile(results / "files"));
  for (std::string md5, name; lines >> md5 >> name;) run.files[name.substr(2)] = md5;
  return run;
}

TEST(SmallDisk, AnUpdateTheDiskCannotHoldIsRefusedBeforeAnyWrite) {
  if (!CanMountUnprivileged()) GTEST_SKIP() << "no mount namespace for an unprivileged user here";
  const std::string content(8'000'000, 'z');
  const auto length = static_cast<std::int64_t>(content.size());
  struct Case {
    const char* name;
    std::uint64_t disk;
    std::optional<std::int64_t> length;  // in the manifest
    int exitCode;
    std::string errStart;  // "" for none
  } cases[] = {
      {"room for it", 16'000'000, length, 0, ""},
      {"8 MB with its length on a disk of 4 MB", 4'000'000, length, 1,
       "Error: NOT ENOUGH DISK SPACE!\n\nThe update needs 8 MB on this disk, but only 4 MB is "
       "free."},
      {"8 MB without length where 4 MB lie beyond the reserve", engine::kDiskReserve + 4'000'000,
       std::nullopt, 1, std::to_string(ENOSPC) + ": n = 0, sizeof(buffer) - strm.avail_out = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir seed;
    testing_support::WriteFile(seed / "data.pak", "old data");
    testing_support::UpdateServer server;
    server.Publish({{"data.pak", content, false, false, 1, 0, c.length}});
    const SmallDiskRun run = RunOnSmallDisk(c.disk, seed, server.Address());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.files.at("data.pak"), Md5Hex(content));
      continue;
    }
    // The old file as it was, and no temporary.
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{".updater.lock", Md5Hex("")},
                                                             {"data.pak", Md5Hex("old data")}}));
    if (c.length) {
      EXPECT_EQ(server.Requests().size(), 1u) << "only the manifest was asked for";
    }
  }
}

}  // namespace
