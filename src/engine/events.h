#pragma once
// Everything the engine can tell the player, as named events. Stages report them to an
// EventSink (the run's Reporter) and return what they mean for the run as their outcome; how
// an event looks is decided in one place (event_boxes.h): the window shows it as a box, the
// console prints it on stderr, tests may look at the events themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

// A transfer failed: the address or file it was for, and why where that is known.
struct TransferFailed {
  std::string what;
};
// A batch request failed; `reply` is the last text download.php answered instead of bzip2 data
// ("Missing <name>.bz2"), if any.
struct BatchFailed {
  std::string reply;
};
// The disk cannot hold what the update writes, before anything is written.
struct DiskTooSmall {
  std::uint64_t needed;
  std::uint64_t free;
};
// Writing a file of unknown length would leave less than the disk reserve free.
struct DiskReserveReached {
  std::size_t size;  // the bytes that were about to be written
};
struct WriteFailed {
  int error;
  std::size_t written;
  std::size_t size;
};
// A link, or a way out of the install folder, is on the path of a file to write.
struct InvalidPath {
  int error;
  std::u16string path;
};
struct FolderNotCreated {
  int error;
  std::u16string folder;
};
// The game program's folder could not be made; the run goes on.
struct GameFolderNotCreated {};
// A file could not be opened for writing, or could not be put in place, because another
// program holds it.
struct FileInUse {
  int error;
};
struct FileNotOpened {
  int error;
  std::u16string path;
};
// A complete, verified file could not be put in place; `path` as the folder names it.
struct FileNotReplaced {
  int error;
  std::string path;
};
// An installed file could not be read to be verified.
struct FileUnreadable {
  int error;
  std::string path;
};
struct HashMismatch {
  std::u16string path;
};
struct DataBeyondLength {
  std::u16string path;
  std::int64_t length;
};
struct CompressedDataBeyondSize {
  std::u16string path;
  std::int64_t size;
};
// A body that is no bzip2 data the decoder can read: its error and the chunk it came in.
struct DecodeFailed {
  int error;
  std::string chunk;
};
// A path was cut to the converters' limit; `text` is the whole text.
struct PathTooLong {
  std::string text;
};
// The manifest is refused as malformed ("Error in XML file!").
struct ManifestMalformed {
  std::string text;
};
struct ManifestNotSigned {};
struct ManifestSignatureWrong {};
// A signed manifest older than the newest one accepted before (its serial is lower).
struct ManifestRolledBack {};
// A signed manifest whose expiry has passed.
struct ManifestExpired {};
// The manifest names another game program than the one this updater serves.
struct ManifestForAnotherGame {};
// A signed run found a new updater that does not carry the run's key: it is not handed over to.
struct SelfUpdateKeyMissing {};
// The run ended on a failure no stage handles (the application's exception box).
struct RunFailed {
  std::string message;
};
// The run lock of the install folder, held or unusable.
struct AlreadyRunning {};
struct LockHeldByAnotherUser {
  std::string path;
  long processId;
  unsigned userId;
};
struct LockFailed {
  int error;
  std::string path;
};
// The server address cannot be a base address.
struct AddressNotBase {};

using Event =
    std::variant<TransferFailed, BatchFailed, DiskTooSmall, DiskReserveReached, WriteFailed,
                 InvalidPath, FolderNotCreated, GameFolderNotCreated, FileInUse, FileNotOpened,
                 FileNotReplaced, FileUnreadable, HashMismatch, DataBeyondLength,
                 CompressedDataBeyondSize, DecodeFailed, PathTooLong, ManifestMalformed,
                 ManifestNotSigned, ManifestSignatureWrong, ManifestRolledBack, ManifestExpired,
                 ManifestForAnotherGame, SelfUpdateKeyMissing, RunFailed, AlreadyRunning,
                 LockHeldByAnotherUser, LockFailed, AddressNotBase>;

// Where events go. Report may be called on any thread of the run (file checkers too) and
// returns once the event has been shown.
class EventSink {
 public:
  virtual void Report(const Event& event) = 0;

 protected:
  ~EventSink() = default;
};

// Keeps the events it is given, for a caller that reports them later. One thread only.
class EventList final : public EventSink {
 public:
  void Report(const Event& event) override { events_.push_back(event); }
  // The events kept so far, which the list then forgets.
  [[nodiscard]] std::vector<Event> Take() { return std::exchange(events_, {}); }

 private:
  std::vector<Event> events_;
};

// How a stage ended; what it had to say has been reported when it returns.
enum class [[nodiscard]] StageEnd{kDone, kFailed};

}  // namespace engine
