#pragma once
// What a file of unknown length may still write: it stops where the install folder's disk would
// keep less than kDiskReserve free. The disk is asked every few megabytes, not for every block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The room a file of unknown length must leave on the disk: the system, the game and the
// player's other programs still need to write once the update is done.
inline constexpr std::uint64_t kDiskReserve = 64'000'000;
// The free space is asked again once this much has been written since the last answer, which
// meanwhile stands less what was written.
inline constexpr std::uint64_t kFreeSpaceRecheckBytes = 8'000'000;

class DiskBudget {
 public:
  // The disk that holds `folder`, which must outlive the budget.
  explicit DiskBudget(const std::string& folder) : folder_(folder) {}

  // Forgets the last answer: the next write asks the disk.
  void Restart() { asked_ = false; }
  // Writing `size` more bytes leaves kDiskReserve free, or the disk cannot tell.
  [[nodiscard]] bool Allows(std::size_t size);
  // `written` bytes went to the disk.
  void Spend(std::size_t written) { writtenSinceAsked_ += written; }

 private:
  const std::string& folder_;
  bool asked_ = false;
  std::optional<std::uint64_t> free_;  // at the last answer; nothing: the disk cannot tell
  std::uint64_t writtenSinceAsked_ = 0;
};

}  // namespace engine
