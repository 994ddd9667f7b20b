#include "publisher/publisher.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <set>

#include "engine/chunk_index.h"
#include "engine/manifest.h"
#include "engine/manifest_format.h"
#include "engine/manifest_signature.h"
#include "engine/sha256.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/locale_compare.h"
#include "platform/process.h"
#include "platform/text.h"
#include "publisher/file_compressor.h"
#include "publisher/glob.h"
#include "publisher/parallel_jobs.h"
#include "publisher/path_rules.h"
#include "publisher/publish_error.h"
#include "publisher/published_manifest.h"
#include "publisher/server_file.h"
#include "publisher/server_staging.h"
#include "publisher/signing_key.h"
#include "publisher/source_tree.h"
#include "resources/public_key.h"
#include "resources/settings_rules.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxProblemsShown = 20;
// Time stamps are compared as IEEE doubles by the updater: from this bit pattern on they are
// infinite or not a number, so they cannot order anything.
constexpr std::uint64_t kFirstUnorderedTimestamp = 0x7FF0000000000000ULL;
constexpr std::int64_t kSecondsPerDay = 86400;
// Serials follow the clock and pass it only by one per publish made within a second. One more
// than a day ahead of it was not made here by the clock: signing a higher one would make every
// player who takes it refuse each manifest published by the clock after it.
constexpr std::int64_t kMostSerialAheadOfClock = kSecondsPerDay;

enum class Fate { kNew, kChanged, kUnchanged, kRestored };

// One manifest entry on its way to the server.
struct Item {
  std::string relative;      // "/" separated, below the source and the server folder
  std::string manifestPath;  // "\" separated
  fs::path sourcePath;
  std::int64_t sourceSize = 0;
  std::uint64_t modified = 0;
  bool self = false;
  bool critical = false;
  bool once = false;
  const PublishedEntry* old = nullptr;  // the live manifest's entry of the same path
  Fate fate = Fate::kNew;
  std::string hash;
  std::string sha256;
  std::int64_t size = 0;
  std::uint64_t timestamp = 0;
  std::string staged;      // temporary file of a new ".bz2"
  std::string chunkIndex;  // the new ".bz2"'s chunk index, encoded; empty for a plain stream
  std::string chunks;      // SHA-256 of the published chunk index; empty when there is none
};

[[noreturn]] void Refuse(const std::string& headline, const std::vector<std::string>& problems) {
  std::string message = headline;
  for (std::size_t i = 0; i < problems.size() && i < kMaxProblemsShown; ++i)
    message += "\n  " + problems[i];
  if (problems.size() > kMaxProblemsShown)
    message += "\n  ... and " + std::to_string(problems.size() - kMaxProblemsShown) + " more";
  throw PublishError(message);
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

fs::path SourceFolder(const fs::path& given) {
  std::error_code error;
  fs::path source = fs::canonical(given, error);
  if (error) throw PublishError("source folder " + given.string() + ": " + error.message());
  if (!fs::is_directory(source, error))
    throw PublishError("source " + given.string() + " is not a folder");
  return source;
}

fs::path ServerFolder(const fs::path& given, const fs::path& source) {
  std::error_code error;
  fs::path server = fs::weakly_canonical(fs::absolute(given), error);
  if (error) throw PublishError("server folder " + given.string() + ": " + error.message());
  if (fs::exists(server, error) && !fs::is_directory(server, error))
    throw PublishError("server folder " + given.string() + " is not a folder");
  if (IsInside(server, source))
    throw PublishError("the server folder " + server.string() + " lies inside the source folder " +
                       source.string() + ": it would publish itself");
  return server;
}

Item SelfItem(const fs::path& given, const fs::path& source) {
  std::error_code error;
  fs::path self = fs::canonical(given, error);
  if (error) throw PublishError("updater program " + given.string() + ": " + error.message());
  if (!fs::is_regular_file(self, error))
    throw PublishError("updater program " + given.string() + " is not a regular file");
  Item item;
  item.self = true;
  item.sourcePath = self;
  item.relative = IsInside(self, source) ? fs::relative(self, source).generic_string()
                                         : self.filename().string();
  if (std::string why = SelfPathRefusal(item.relative); !why.empty())
    throw PublishError("updater program " + DisplayPath(item.relative) + ": the name " + why);
  item.manifestPath = ManifestPath(item.relative);
  item.sourceSize = static_cast<std::int64_t>(fs::file_size(self, error));
  return item;
}

// Whether the file read now is the one `old` describes. An entry without a SHA-256 (published
// before there were any) is judged by its MD5 alone.
bool SameContent(const Item& item, const PublishedEntry& old) {
  return item.hash == old.hash && (old.sha256.empty() || item.sha256 == old.sha256);
}

// The serial of a new signed manifest: above the live one's, and not below the clock, so that
// it grows even when the server folder is rebuilt from nothing.
std::uint64_t NextSerial(const std::optional<std::uint64_t>& live, std::int64_t now) {
  if (live && *live >= engine::kMaxSerial)
    throw PublishError("the published manifest's serial is " + std::to_string(*live) +
                       ", the highest there is: no later manifest can carry a higher one");
  std::uint64_t serial = live ? *live + 1 : 1;
  if (now > 0) serial = std::max(serial, static_cast<std::uint64_t>(now));
  return serial;
}

std::vector<SigningKey> LoadSigningKeys(const std::vector<fs::path>& paths) {
  if (paths.size() > engine::kMaxManifestSignatures)
    throw PublishError(std::to_string(paths.size()) + " signing keys given; at most " +
                       std::to_string(engine::kMaxManifestSignatures) + " can sign a manifest");
  std::vector<SigningKey> keys;
  std::set<std::string> seen;
  for (const fs::path& path : paths) {
    SigningKey key = SigningKey::Load(path);
    if (!seen.insert(key.PublicKeyText()).second)
      throw PublishError("signing key " + path.string() + ": the key " + key.PublicKeyText() +
                         " is given twice");
    keys.push_back(std::move(key));
  }
  return keys;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& relative) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return GlobMatch(p, relative); });
}

// The updater keeps one entry of paths that differ only in letter case; publishing both would
// silently lose one on every player's disk.
void CheckCaseCollisions(const std::vector<Item>& items, std::vector<std::string>& problems) {
  std::vector<std::pair<std::string, const Item*>> keys;
  keys.reserve(items.size());
  for (const Item& item : items)
    keys.emplace_back(platform::CaseBlindSortKey(platform::Utf8ToUtf16(item.manifestPath)), &item);
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i].first == keys[i - 1].first)
      problems.push_back(DisplayPath(keys[i - 1].second->relative) + " and " +
                         DisplayPath(keys[i].second->relative) +
                         ": the paths differ only in letter case (the updater would keep one)");
}

// One of the live files at the top of the server folder, read whole up to `cap`. Anything but
// a regular file there is refused: it is not publish's, and it might never end.
ServerFileRead ReadLiveFile(const platform::Folder& server, const fs::path& path, std::size_t cap) {
  ServerFileRead read = ReadServerFile(server, path.filename().string(), cap);
  if (read.result == ServerFileRead::Result::kNotRegular)
    throw PublishError(NotRegularFileText(path.string()));
  if (read.result == ServerFileRead::Result::kFailed)
    throw PublishError("cannot read " + path.string() + ": " + platform::ErrorText(read.error));
  return read;
}

bool IsRegularFile(const platform::Folder& server, const std::string& relative) {
  platform::OsFile file;
  return OpenServerFile(server, relative, file) == 0;
}

std::string IndexName(const std::string& relative) {
  return relative + ".bz2" + std::string(engine::kChunkIndexSuffix);
}

bool HasCompressedFile(const platform::Folder& server, const Item& item) {
  platform::OsFile file;
  return OpenServerFile(server, item.relative + ".bz2", file) == 0 &&
         engine::IsValidEntrySize(item.old->size) &&
         file.RegularLength() == static_cast<std::uint64_t>(item.old->size);
}

// Whether a file that gets chunks has its live index, the one the live entry names. Older
// publications have none: their big files are compressed once more to gain one.
bool HasChunkIndex(const platform::Folder& server, const Item& item) {
  if (item.old->chunks.empty()) return false;
  const ServerFileRead index = ReadServerFile(server, IndexName(item.relative),
                                              engine::MaxChunkIndexBytes(item.old->length));
  return index.result == ServerFileRead::Result::kRead &&
         engine::Sha256Hex(engine::Sha256Of(index.bytes)) == item.old->chunks;
}

bool GetsChunks(const Item& item) {
  return !item.self && item.sourceSize >= static_cast<std::int64_t>(kChunkedMinimum);
}

// Counters shared by the workers and the progress line.
struct Progress {
  std::atomic<std::int64_t> files{0};
  std::atomic<std::int64_t> bytes{0};
};

void DigestPhase(std::vector<Item*>& items, unsigned workers, ProgressDisplay& display) {
  if (items.empty()) return;
  std::int64_t total = 0;
  for (const Item* item : items) total += item->sourceSize;
  Progress done;
  display.Begin("Checking", static_cast<std::int64_t>(items.size()), total);
  RunParallelJobs(
      items.size(), workers,
      [&](std::size_t i) {
        // The length published with an unchanged digest is the length that was digested,
        // whatever the scan saw before.
        std::int64_t digested = 0;
        FileDigests digests = DigestFile(items[i]->sourcePath.string(), [&](std::int64_t bytes) {
          done.bytes += bytes;
          digested += bytes;
        });
        items[i]->hash = std::move(digests.md5);
        items[i]->sha256 = std::move(digests.sha256);
        items[i]->sourceSize = digested;
        ++done.files;
      },
      [&] { display.Show(done.files, done.bytes); });
  display.End();
}

void CompressPhase(std::vector<Item*>& items, const ServerStaging& staging, unsigned workers,
                   ProgressDisplay& display) {
  if (items.empty()) return;
  // Biggest first, so that one large file does not run alone at the end.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item* a, const Item* b) { return a->sourceSize > b->sourceSize; });
  std::int64_t total = 0;
  for (const Item* item : items) total += item->sourceSize;
  Progress done;
  display.Begin("Compressing", static_cast<std::int64_t>(items.size()), total);
  RunParallelJobs(
      items.size(), workers,
      [&](std::size_t i) {
        Item& item = *items[i];
        CompressSettings settings;
        settings.chunked = !item.self;  // the updater fetches itself whole
        platform::OsFile output;
        if (int error = staging.CreateStaged(item.staged, output); error != 0)
          throw PublishError("cannot create " + item.staged + ": " + platform::ErrorText(error));
        CompressedFile result = CompressFile(
            item.sourcePath.string(), output, item.staged,
            [&](std::int64_t bytes) { done.bytes += bytes; }, settings);
        item.chunkIndex = std::move(result.chunkIndex);
        item.hash = result.hash;
        item.sha256 = result.sha256;
        item.size = result.compressedSize;
        item.sourceSize = result.sourceSize;
        ++done.files;
      },
      [&] { display.Show(done.files, done.bytes); });
  display.End();
}

// Removes the folder `relative` below the server folder and each parent that is left empty.
void RemoveEmptyParents(const platform::Folder& server, std::string relative) {
  while (!relative.empty()) {
    platform::Folder parent;
    std::string name;
    if (OpenServerParent(server, relative, parent, name) != 0 || parent.RemoveFolder(name) != 0)
      break;  // not empty, or cannot
    relative = platform::ExtractFileDir(relative);
    if (!relative.empty()) relative.pop_back();
  }
}

// One publish, phase by phase in the order Run calls them. Every refusal is found before the
// server folder is touched; new ".bz2" files stay staged until the new manifest goes live, and
// the files of entries that are gone are deleted only after it.
class Publication {
 public:
  Publication(const PublishOptions& options, ProgressDisplay& progress)
      : options_(options),
        progress_(progress),
        source_(SourceFolder(options.source)),
        server_(ServerFolder(options.server, source_)),
        workers_(options.workers ? options.workers : platform::CpuCount()) {
    // A key that cannot sign, or settings no updater could use, are refused before anything
    // is read or written.
    signingKeys_ = LoadSigningKeys(options.signingKeys);
    if (options.expiresDays) {
      if (signingKeys_.empty())
        throw PublishError("an expiry date is written into signed manifests only: give a key");
      if (*options.expiresDays < 1 || *options.expiresDays > kMaxExpiryDays)
        throw PublishError("the manifest expires in 1 to " + std::to_string(kMaxExpiryDays) +
                           " days, not " + std::to_string(*options.expiresDays));
    }
    if (options.game)
      if (std::optional<std::string> refused = resources::CheckGameProgram(*options.game))
        throw PublishError(*refused + ": " + *options.game);
  }

  PublishSummary Run() {
    ScanGameFolder();
    staging_.emplace(server_);  // creates the server folder and locks it
    ReadLiveManifest();
    DigestFilesTheLiveManifestKnows();
    CompressNewAndChangedFiles();
    StampCompressedFiles();
    PublishedManifest manifest = NewManifest();
    PlanDeletionOfGoneEntries();
    WriteNewManifestLast(std::move(manifest));
    DeleteFilesOfGoneEntries();
    return std::move(summary_);
  }

 private:
  // What will be published: the game folder's files and the updater program; every problem
  // is reported at once.
  void ScanGameFolder() {
    if (options_.self) selfItem_ = SelfItem(*options_.self, source_);
    SourceTree tree = ScanSourceTree(source_);
    std::vector<std::string> problems = std::move(tree.problems);
    for (SourceFile& file : tree.files) {
      // Published as the self entry.
      if (selfItem_ && file.relative == selfItem_->relative) continue;
      if (file.relative.starts_with(std::string(kStagingFolderName) + "/")) {
        problems.push_back(file.relative + ": the folder name " + kStagingFolderName +
                           " is the publisher's own in the server folder");
        continue;
      }
      Item item;
      item.relative = std::move(file.relative);
      item.manifestPath = ManifestPath(item.relative);
      item.sourcePath = source_ / item.relative;
      item.sourceSize = file.size;
      item.modified = file.modified;
      item.critical = MatchesAny(options_.critical, item.relative);
      item.once = MatchesAny(options_.once, item.relative);
      items_.push_back(std::move(item));
    }
    if (items_.empty() && problems.empty())
      throw PublishError("the source folder " + source_.string() + " holds no files to publish");
    if (selfItem_) items_.push_back(*selfItem_);
    CheckCaseCollisions(items_, problems);
    if (selfItem_) items_.pop_back();
    if (!problems.empty())
      Refuse("refused: " + std::to_string(problems.size()) + " path(s) in " + source_.string() +
                 " cannot be published",
             problems);
    for (Item& item : items_) all_.push_back(&item);
    if (selfItem_) all_.push_back(&*selfItem_);
  }

  // The live manifest, if any, decides what is unchanged; its newest time stamp is the floor
  // for the stamps of changed files.
  void ReadLiveManifest() {
    const platform::Folder& server = staging_->server();
    const fs::path manifestPath = server_ / "files.xml";
    const fs::path signaturePath = server_ / engine::kManifestSignatureName;
    ServerFileRead signature = ReadLiveFile(
        server, signaturePath, engine::kMaxManifestSignatures * engine::kManifestSignatureSize);
    // One longer than any updater reads is there but vouches for nothing: kept empty.
    if (signature.result != ServerFileRead::Result::kMissing)
      liveSignature_ = std::move(signature.bytes);
    // Updaters that carry the key would refuse every manifest published from now on.
    if (liveSignature_ && signingKeys_.empty())
      throw PublishError("the publication in " + server_.string() + " is signed (" +
                         signaturePath.string() +
                         "): give --sign KEY, or delete the signature to publish unsigned");
    ServerFileRead xml = ReadLiveFile(server, manifestPath, engine::kMaxManifestBytes);
    if (xml.result == ServerFileRead::Result::kMissing) return;
    if (xml.result == ServerFileRead::Result::kTooLarge)
      throw PublishError(manifestPath.string() + " is larger than " +
                         std::to_string(engine::kMaxManifestBytes >> 20) +
                         " MB, more than any updater reads (move it away to publish from "
                         "scratch)");
    liveXml_ = std::move(xml.bytes);
    if (!signingKeys_.empty() && !LiveManifestIsSigned(manifestPath, signaturePath)) return;
    ManifestReadResult read = ReadManifestXml(*liveXml_);
    if (!read.ok)
      throw PublishError("cannot read the published manifest " + manifestPath.string() + ": " +
                         read.error + " (move it away to publish from scratch)");
    live_ = std::move(read.manifest);
    for (PublishedEntry& entry : live_.entries) {
      entry.path = ManifestPath(entry.path);
      if (entry.timestamp < kFirstUnorderedTimestamp)
        newestLive_ = std::max(newestLive_, entry.timestamp);
    }
    if (live_.self) live_.self->path = ManifestPath(live_.self->path);
    if (!signingKeys_.empty()) RefuseASerialFarAheadOfTheClock(manifestPath);
  }

  // A signed publish trusts the live manifest (its serial, its entries, the digests and
  // indexes they name) only when one of its own keys signed it: whoever can write the server
  // folder could have edited it, and a signature over the edit would make players take it.
  // Without one it says so and publishes as if there were none, every file compressed again
  // and stamped anew; nothing it names is deleted.
  bool LiveManifestIsSigned(const fs::path& manifestPath, const fs::path& signaturePath) {
    std::vector<std::string> publicKeys;
    for (const SigningKey& key : signingKeys_)
      publicKeys.push_back(resources::ParsePublicKeyText(key.PublicKeyText()).value_or(""));
    if (liveSignature_ && engine::VerifyManifestSignatures(publicKeys, *liveXml_, *liveSignature_))
      return true;
    summary_.warnings.push_back(
        manifestPath.string() + " is not signed by any of the keys given (" +
        (liveSignature_ ? signaturePath.string() + " does not verify it"
                        : "there is no " + signaturePath.string()) +
        "): nothing of it is trusted; every file is compressed again and the serial follows "
        "the clock");
    return false;
  }

  void RefuseASerialFarAheadOfTheClock(const fs::path& manifestPath) const {
    const std::int64_t now = std::time(nullptr);
    if (!live_.serial || now <= 0 ||
        *live_.serial <= static_cast<std::uint64_t>(now + kMostSerialAheadOfClock))
      return;
    throw PublishError(
        manifestPath.string() + " carries the serial " + std::to_string(*live_.serial) +
        ", more than a day ahead of this computer's clock (" + std::to_string(now) +
        "): players who took a manifest signed after it would refuse every later one published "
        "by the clock. Check the clock; to go on from the clock instead, move " +
        engine::kManifestSignatureName +
        " away (players who took that serial must then delete their serial.dat)");
  }

  // Pairs every item with the live entry of its path and digests the files whose live entry
  // has a digest to compare with.
  void DigestFilesTheLiveManifestKnows() {
    std::map<std::string, const PublishedEntry*> liveByPath;
    for (const PublishedEntry& entry : live_.entries) liveByPath.emplace(entry.path, &entry);
    std::vector<Item*> toDigest;
    for (Item* item : all_) {
      if (item->self) {
        if (live_.self && live_.self->path == item->manifestPath) item->old = &*live_.self;
      } else if (auto found = liveByPath.find(item->manifestPath); found != liveByPath.end()) {
        item->old = found->second;
      }
      if (item->old && !item->old->hash.empty()) toDigest.push_back(item);
    }
    DigestPhase(toDigest, workers_, progress_);
  }

  // New and changed files, and unchanged ones whose ".bz2" is missing or damaged, are
  // compressed into staged files; the others keep their ".bz2" and entry.
  void CompressNewAndChangedFiles() {
    for (Item* item : all_) {
      if (!item->old) {
        item->fate = Fate::kNew;
      } else if (!SameContent(*item, *item->old)) {
        item->fate = Fate::kChanged;
      } else if (HasCompressedFile(staging_->server(), *item) &&
                 (!GetsChunks(*item) || HasChunkIndex(staging_->server(), *item))) {
        item->fate = Fate::kUnchanged;
        item->size = item->old->size;
        item->timestamp = item->old->timestamp;
        if (GetsChunks(*item)) item->chunks = item->old->chunks;
        continue;
      } else {
        item->fate = Fate::kRestored;
      }
      item->staged = staging_->Stage(item->relative + ".bz2");
      toCompress_.push_back(item);
    }
    CompressPhase(toCompress_, *staging_, workers_, progress_);
    StageChunkIndexes();
  }

  // Each new chunk index is staged beside its ".bz2"; a file that now has none loses the
  // index it had once the new manifest is live.
  void StageChunkIndexes() {
    for (Item* item : toCompress_) {
      const std::string name = IndexName(item->relative);
      if (item->chunkIndex.empty()) {
        if (IsRegularFile(staging_->server(), name)) staleIndexes_.push_back(name);
        continue;
      }
      item->chunks = engine::Sha256Hex(engine::Sha256Of(item->chunkIndex));
      const std::string staged = staging_->Stage(name);
      platform::OsFile file;
      std::size_t written = 0;
      int error = staging_->CreateStaged(staged, file);
      if (error == 0) error = file.Write(item->chunkIndex.data(), item->chunkIndex.size(), written);
      if (error == 0) error = file.Close();
      if (error != 0)
        throw PublishError("cannot write " + staged + ": " + platform::ErrorText(error));
      item->chunkIndex.clear();
    }
  }

  // A changed file gets a time stamp above every earlier one even when its own clock or
  // modification time says otherwise; the first publish uses the files' own times.
  void StampCompressedFiles() {
    const std::uint64_t fresh = std::max(platform::CurrentFileTime(), newestLive_ + 1);
    for (Item* item : toCompress_) {
      if (item->old && SameContent(*item, *item->old)) {
        item->fate = Fate::kRestored;  // also a file changed back while it was being read
        item->timestamp = item->old->timestamp;
      } else {
        item->timestamp = liveXml_ ? fresh : item->modified;
      }
    }
  }

  // The new manifest in scan order, the self entry apart; counts every entry by its fate.
  PublishedManifest NewManifest() {
    PublishedManifest manifest;
    manifest.game = options_.game;
    for (Item* item : all_) {
      PublishedEntry entry{item->manifestPath, item->critical,  item->once,      item->hash,
                           item->size,         item->timestamp, item->sourceSize};
      entry.chunks = item->chunks;
      entry.sha256 = item->sha256;
      if (item->self)
        manifest.self = entry;
      else
        manifest.entries.push_back(std::move(entry));
      ++summary_.files;
      summary_.sourceBytes += item->sourceSize;
      summary_.publishedBytes += item->size;
      switch (item->fate) {
        case Fate::kNew:
          ++summary_.added;
          break;
        case Fate::kChanged:
          ++summary_.changed;
          break;
        case Fate::kUnchanged:
          ++summary_.unchanged;
          break;
        case Fate::kRestored:
          ++summary_.restored;
          break;
      }
    }
    for (const Item* item : toCompress_) summary_.compressedBytes += item->sourceSize;
    return manifest;
  }

  // Entries that are gone: their ".bz2" files go once the new manifest is live. A former path
  // that leaves the server folder is only warned about.
  void PlanDeletionOfGoneEntries() {
    std::set<std::string> kept;
    for (const Item* item : all_) kept.insert(item->manifestPath);
    std::vector<const PublishedEntry*> gone;
    for (const PublishedEntry& entry : live_.entries)
      if (!kept.contains(entry.path)) gone.push_back(&entry);
    if (live_.self && !kept.contains(live_.self->path)) gone.push_back(&*live_.self);
    std::set<std::string> deleted;
    std::vector<std::string> linked;
    for (const PublishedEntry* entry : gone) {
      if (!deleted.insert(entry->path).second) continue;
      ++summary_.removed;
      if (!entry->contained) {
        summary_.warnings.push_back("not deleting the file of the former entry " +
                                    DisplayPath(entry->path) +
                                    ": its path leaves the server folder or is not in the one "
                                    "form the updater accepts");
        continue;
      }
      const std::string relative = platform::LocalPath(entry->path) + ".bz2";
      platform::Folder parent;
      std::string name;
      if (platform::IsLinkRefusal(OpenServerParent(staging_->server(), relative, parent, name))) {
        const std::string link = LinkOnTheWay(server_, relative);
        linked.push_back((link.empty() ? (server_ / relative).string() : link) +
                         " is a link (the file of the former entry " + DisplayPath(entry->path) +
                         ")");
        continue;
      }
      removals_.push_back(relative);
      if (std::string index = IndexName(platform::LocalPath(entry->path));
          IsRegularFile(staging_->server(), index))
        removals_.push_back(std::move(index));
    }
    if (!linked.empty())
      Refuse(
          "refused: publish writes and deletes nothing through a link in the server folder; "
          "put a real folder in its place",
          linked);
    removals_.insert(removals_.end(), staleIndexes_.begin(), staleIndexes_.end());
  }

  // Moves the staged files into place, then the signature and the manifest; an unchanged
  // manifest whose signature is already live is not rewritten.
  void WriteNewManifestLast(PublishedManifest manifest) {
    std::string xml;
    std::optional<std::string> signature;
    if (!signingKeys_.empty()) {
      const std::int64_t now = std::time(nullptr);
      if (options_.expiresDays)
        manifest.expires = FormatExpiryText(now + *options_.expiresDays * kSecondsPerDay);
      // A publication that is the live one byte for byte keeps its serial; any change is a
      // new manifest with a higher one.
      manifest.serial = live_.serial;
      if (manifest.serial) xml = WriteManifestXml(manifest);
      if (!manifest.serial || !liveXml_ || *liveXml_ != xml) {
        manifest.serial = NextSerial(live_.serial, now);
        xml = WriteManifestXml(manifest);
      }
      signature.emplace();
      for (const SigningKey& key : signingKeys_) {
        *signature += key.Sign(xml);
        summary_.signedWith.push_back(key.PublicKeyText());
      }
      summary_.serial = manifest.serial;
      summary_.expires = manifest.expires;
    } else {
      xml = WriteManifestXml(manifest);
    }
    if (!toCompress_.empty() || !liveXml_ || *liveXml_ != xml || liveSignature_ != signature) {
      staging_->Commit(xml, signature);
      summary_.manifestWritten = true;
    }
  }

  // Only regular files, the kind publish writes, and never through a link.
  void DeleteFilesOfGoneEntries() {
    const platform::Folder& server = staging_->server();
    for (const std::string& removal : removals_) {
      platform::Folder parent;
      std::string name;
      int error = OpenServerParent(server, removal, parent, name);
      if (error == 0 && !parent.FileMode(name)) {
        std::error_code missing;
        if (fs::symlink_status(server_ / removal, missing).type() != fs::file_type::not_found)
          summary_.warnings.push_back("not deleting " + (server_ / removal).string() +
                                      ": not a regular file, so not one publish wrote");
        continue;
      }
      if (error == 0) error = parent.Delete(name);
      if (error != 0) {
        summary_.warnings.push_back("cannot delete " + (server_ / removal).string() + ": " +
                                    platform::ErrorText(error));
        continue;
      }
      std::string folder = platform::ExtractFileDir(removal);
      if (!folder.empty()) folder.pop_back();
      RemoveEmptyParents(server, folder);
    }
  }

  const PublishOptions& options_;
  ProgressDisplay& progress_;
  const fs::path source_;
  const fs::path server_;
  const unsigned workers_;
  std::vector<Item> items_;
  std::optional<Item> selfItem_;
  std::vector<Item*> all_;  // items_, then the self item
  std::optional<ServerStaging> staging_;
  std::vector<SigningKey> signingKeys_;
  std::optional<std::string> liveXml_;
  std::optional<std::string> liveSignature_;
  PublishedManifest live_;
  std::uint64_t newestLive_ = 0;  // newest orderable time stamp of the live manifest
  std::vector<Item*> toCompress_;
  std::vector<std::string> removals_;      // below the server folder, "/" separated
  std::vector<std::string> staleIndexes_;  // indexes of files compressed without one this time
  PublishSummary summary_;
};

}  // namespace

PublishSummary Publish(const PublishOptions& options, ProgressDisplay& progress) {
  return Publication(options, progress).Run();
}

}  // namespace publisher
