#pragma once
// One update run per install folder at a time. A program takes the folder's run lock at
// start-up, before any worker, and keeps it for its whole life (a full check is a second
// worker of the same program). A second program on the same folder waits a few seconds, for a
// program that has just handed over to its new version may still be ending, then refuses with
// a box: waiting longer would leave the player before a window or a terminal that does
// nothing, with no way to tell a slow first run from a hung one.
//
// The lock is the hidden file kRunLockName in the install folder. It stays there after the run:
// deleting a lock file races with another program opening it (platform/run_lock.h).
#include <chrono>
#include <optional>
#include <string>

#include "engine/events.h"
#include "engine/manifest_format.h"
#include "platform/run_lock.h"

namespace engine {

// "installDir/.updater.lock".
inline constexpr std::chrono::milliseconds kRunLockWait{3000};

[[nodiscard]] std::string RunLockPath(const std::string& installDir);

// Takes the run lock of `installDir` into `lock`, which the caller keeps for as long as it
// works on the folder, waiting up to kRunLockWait while another program holds it. Nothing when
// it is held; otherwise the event that refuses the run: AlreadyRunning when another program
// holds it; LockHeldByAnotherUser when a process of another user does (platform/run_lock.h:
// that is no update of this user's); LockFailed when it cannot be taken (a symbolic link
// planted at its name, a folder that cannot be written).
[[nodiscard]] std::optional<Event> LockInstallFolder(platform::RunLock& lock,
                                                     const std::string& installDir);

}  // namespace engine
