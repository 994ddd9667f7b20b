#include "engine/folder_lock.h"

namespace engine {

std::string RunLockPath(const std::string& installDir) {
  return installDir + "/" + kRunLockName;
}

std::optional<platform::BoxMessage> LockInstallFolder(platform::RunLock& lock,
                                                      const std::string& installDir,
                                                      const resources::MessageList& messages,
                                                      int languageBase) {
  const std::string path = RunLockPath(installDir);
  const platform::RunLock::Result result = lock.TryAcquire(path);
  switch (result.state) {
    case platform::RunLock::State::kHeld:
      return std::nullopt;
    case platform::RunLock::State::kHeldByAnother:
      return platform::BoxMessage{
          "Error", resources::MessageText(messages, languageBase, resources::kMsgAlreadyRunning),
          platform::BoxIcon::kError};
    case platform::RunLock::State::kFailed:
      break;
  }
  return platform::BoxMessage{std::to_string(result.error), path, platform::BoxIcon::kError};
}

}  // namespace engine
