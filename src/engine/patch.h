#pragma once
// A changed big file arrives as the chunks that changed: when its entry names a chunk index
// (chunk_index.h) and an older copy lies where the file goes, the index is fetched and checked
// against the entry, the older copy is cut into chunks and hashed, every chunk the new version
// shares with it is copied from it, and only the compressed bits of the others are fetched with
// HTTP range requests and decoded from their block. Every fetched chunk is checked against its
// SHA-256 before it is written (copied ones were, when the older copy was hashed), and the file
// as a whole against the entry's digest before the same rename as a download.
//
// Whatever keeps the patch from working (no index, a damaged one, a server without ranges, a
// chunk that does not verify) ends it quietly: the file is then downloaded whole. A connection
// that breaks off fails the run as a download's does, and the chunks written stay for the next
// run's patch to go on from.
#include "engine/file_record.h"
#include "engine/transfer.h"

namespace engine {

enum class [[nodiscard]] PatchEnd{
    kPatched,  // the file is in place; the writer went on to the next entry
    kWhole,    // nothing was kept: the file must be downloaded whole
    kFailed,   // the writer failed (its events are recorded): the stage fails as a download would
};

// Patches the writer's current entry, a big file, where it can and where that pays.
PatchEnd PatchBigFile(const Downloader& downloader, const File& entry);

}  // namespace engine
