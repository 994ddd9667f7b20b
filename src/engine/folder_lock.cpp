#include "engine/folder_lock.h"

#include <thread>

namespace engine {

std::string RunLockPath(const std::string& installDir) {
  return installDir + "/" + kRunLockName;
}

std::optional<platform::BoxMessage> LockInstallFolder(platform::RunLock& lock,
                                                      const std::string& installDir,
                                                      const resources::MessageList& messages,
                                                      int languageBase) {
  const std::string path = RunLockPath(installDir);
  const auto giveUp = std::chrono::steady_clock::now() + kRunLockWait;
  platform::RunLock::Result result = lock.TryAcquire(path);
  while (result.state == platform::RunLock::State::kHeldByAnother &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = lock.TryAcquire(path);
  }
  switch (result.state) {
    case platform::RunLock::State::kHeld:
      return std::nullopt;
    case platform::RunLock::State::kHeldByAnother:
      return platform::BoxMessage{
          "Error", resources::MessageText(messages, languageBase, resources::kMsgAlreadyRunning),
          platform::BoxIcon::kError};
    case platform::RunLock::State::kHeldByAnotherUser:
      // Not "already running": no update of this player's runs there.
      return platform::BoxMessage{
          "Error",
          path + "\nis held by process " + std::to_string(result.holder.processId) +
              " of another user (user id " + std::to_string(result.holder.userId) + ").",
          platform::BoxIcon::kError};
    case platform::RunLock::State::kFailed:
      break;
  }
  return platform::BoxMessage{std::to_string(result.error), path, platform::BoxIcon::kError};
}

}  // namespace engine
