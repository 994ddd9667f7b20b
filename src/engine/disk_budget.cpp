#include "engine/disk_budget.h"

#include "platform/disk_space.h"

namespace engine {

bool DiskBudget::Allows(std::size_t size) {
  const auto neededAfter = [&] { return writtenSinceAsked_ + size + kDiskReserve; };
  // Asked again also where the last answer, less what was written since, comes near the
  // reserve: space may have been freed meanwhile (replaced files, other programs).
  if (!asked_ || writtenSinceAsked_ + size > kFreeSpaceRecheckBytes ||
      (free_ && *free_ < neededAfter())) {
    free_ = platform::FreeDiskSpace(folder_);
    asked_ = true;
    writtenSinceAsked_ = 0;
  }
  // A disk that cannot tell leaves it to the write itself.
  return !free_ || *free_ >= neededAfter();
}

}  // namespace engine
