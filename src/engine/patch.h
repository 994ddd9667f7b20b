#pragma once
// A changed big file arrives as the chunks that changed: when its entry names a chunk index
// (chunk_index.h) and an older copy lies where the file goes, the index is fetched and checked
// against the entry, the older copy is cut into chunks and hashed, every chunk the new version
// shares with it is copied from it, and only the compressed bits of the others are fetched with
// HTTP range requests and decoded from their block. Every fetched chunk is checked against its
// SHA-256 before it is written (copied ones were, when the older copy was hashed), and the file
// as a whole against the entry's digest before the same rename as a download.
//
// Whatever keeps the patch from working (no index, a damaged one or one that does not fit the
// ".bz2", a server without ranges, a chunk that does not verify, output that cannot be written
// or that the disk could not hold above its reserve) ends it quietly: the file is then
// downloaded whole. A connection that breaks off fails the run as a download's does, and the
// chunks written stay for the next run's patch to go on from.
#include "engine/file_record.h"
#include "engine/transfer.h"

namespace engine {

enum class [[nodiscard]] PatchEnd{
    kPatched,        // the file is in place; the writer went on to the next entry
    kDownloadWhole,  // nothing was kept: the file must be downloaded whole
    kFailed,         // the connection broke off, or the file could not be opened or put in place
                     // (the writer's events are recorded): the stage fails as a download would
};

// An older copy longer than this many times the new version (plus one largest chunk) is not
// cut and hashed for a patch: reading it could take far longer than the download it saves.
inline constexpr std::uint64_t kOlderCopyLengthFactor = 4;

// Patches the writer's current entry, a big file, where it can and where that pays.
PatchEnd PatchBigFile(const Downloader& downloader, const File& entry);

}  // namespace engine
