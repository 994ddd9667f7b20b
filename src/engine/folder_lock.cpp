/*
 * Takes the run lock of an install folder and turns the outcome into nothing or the event that
 * refuses the run. Only a lock held by another program is tried again; the other results end the
 * wait at once.
 */
#include "engine/folder_lock.h"

#include <thread>

namespace engine {

std::string RunLockPath(const std::string& installDir) {
  return installDir + "/" + kRunLockName;
}

std::optional<Event> LockInstallFolder(platform::RunLock& lock, const std::string& installDir) {
  const std::string path = RunLockPath(installDir);
  // The steady clock keeps the limit right when the system time is changed meanwhile.
  const auto giveUp = std::chrono::steady_clock::now() + kRunLockWait;
  platform::RunLock::Result result = lock.TryAcquire(path);
  // The first try is already made, so a free lock costs no pause.
  while (result.state == platform::RunLock::State::kHeldByAnother &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = lock.TryAcquire(path);
  }
  switch (result.state) {
    case platform::RunLock::State::kHeld:
      return std::nullopt;
    case platform::RunLock::State::kHeldByAnother:
      return AlreadyRunning{};
    case platform::RunLock::State::kHeldByAnotherUser:
      return LockHeldByAnotherUser{path, result.holder.processId, result.holder.userId};
    case platform::RunLock::State::kFailed:
      break;
  }
  return LockFailed{result.error, path};
}

}  // namespace engine
