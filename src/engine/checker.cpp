#include "engine/checker.h"

#include <array>
#include <memory>

#include "engine/content_digest.h"
#include "engine/md5.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/message_table.h"

namespace engine {

namespace {

// Feeds the whole file at `path` to `digest` (Md5 or ContentDigest, started); false where
// HashFile gives false.
template <typename Digest>
bool ReadInto(const std::string& path, Digest& digest, EventSink& events) {
  platform::OsFile file;
  if (int error = file.OpenRegularRead(path); error != 0) {
    // A link, a FIFO or a device at a game file's name is no game file: it is replaced like a
    // missing one, without a word.
    if (error != platform::kNotRegularFileError) events.Report(FileUnreadable{error, path});
    return false;
  }
  std::array<char, 65536> buffer;
  for (;;) {
    std::int64_t got = file.Read(buffer.data(), buffer.size());
    if (got <= 0) break;
    if (!digest.Update(buffer.data(), static_cast<std::size_t>(got))) return false;
  }
  return true;
}

}  // namespace

bool HashFile(const std::string& path, Md5Digest& digest, EventSink& events) {
  Md5 md5;
  return md5.Init() && ReadInto(path, md5, events) && md5.Final(digest);
}

std::optional<bool> FileMatches(const std::string& path, const File& entry, EventSink& events) {
  ContentDigest digest;
  if (!digest.Init(entry) || !ReadInto(path, digest, events)) return std::nullopt;
  return digest.FinalMatches(entry);
}

TCheckerThread::TCheckerThread(ProgressBarView* totalBar, std::mutex& listLock,
                               std::uint32_t& nextIndex, std::vector<File>& list,
                               std::string installDir, bool quick, double mark, EventSink& events)
    : display_(std::make_shared<Display>()),
      listLock_(listLock),
      nextIndex_(nextIndex),
      list_(list),
      installDir_(std::move(installDir)),
      quick_(quick),
      mark_(mark),
      events_(events) {
  display_->totalBar = totalBar;
  Start();
}

TCheckerThread::~TCheckerThread() {
  WaitFor();
}

void TCheckerThread::ShowCheckerPosition(Display& display) {
  display.queued = false;
  display.totalBar->SetPosition(display.position);
}

void TCheckerThread::Execute() {
  for (;;) {
    File* entry;
    {
      std::lock_guard lock(listLock_);
      display_->position = nextIndex_;
      entry = &list_[nextIndex_];
      // An entry of size 0 (the end entry) is never passed: every checker stops there.
      if (entry->size != 0) ++nextIndex_;
      if (!display_->queued.exchange(true))
        platform::QueueForNextPump([display = display_] { ShowCheckerPosition(*display); });
    }
    if (entry->size == 0) return;

    const std::string local =
        installDir_ + "/" + platform::LocalPath(platform::Utf16ToUtf8(entry->path));
    if (!platform::FileExists(local)) continue;  // left for download
    if (entry->once) {
      entry->size = 0;
      continue;
    }
    if (entry->critical || !quick_) {
      Synchronize([this] { ShowCheckerPosition(*display_); });
      if (FileMatches(local, *entry, events_).value_or(false)) entry->size = 0;
      continue;
    }
    if (TimestampValue(entry->timestamp) <= mark_) entry->size = 0;
  }
}

std::optional<std::int64_t> VerifyFiles(Reporter& reporter, const std::string& installDir,
                                        std::vector<File>& list, bool quick, double mark,
                                        const std::function<bool()>& stopRequested) {
  if (stopRequested()) return std::nullopt;

  // Critical entries first, in their earlier relative order.
  std::size_t firstOther = 0;
  while (firstOther < list.size() && list[firstOther].critical) ++firstOther;
  for (std::size_t j = firstOther + 1; j < list.size(); ++j) {
    if (list[j].critical) std::swap(list[firstOther++], list[j]);
  }

  reporter.SetStatus(resources::kMsgCheckingFiles);
  reporter.pending().SetTotalMax(static_cast<std::int64_t>(list.size())).SetTotalPosition(0);
  reporter.Apply();

  std::mutex listLock;
  std::uint32_t nextIndex = 0;
  list.emplace_back();  // the end entry stops every checker
  {
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    for (unsigned i = 0; i < platform::CpuCount(); ++i)
      checkers.push_back(std::make_unique<TCheckerThread>(
          reporter.ui().totalBar, listLock, nextIndex, list, installDir, quick, mark, reporter));
    while (!checkers.empty()) {
      checkers.back()->WaitFor();
      checkers.pop_back();
    }
  }

  // Sizes are at most 2^53 each, but many of them can still pass the 64-bit range: the total
  // then stays at its limit, which only the percentage shown reads.
  std::int64_t totalBytes = 0;
  std::erase_if(list, [&](const File& entry) {
    if (__builtin_add_overflow(totalBytes, entry.size, &totalBytes)) totalBytes = INT64_MAX;
    return entry.size == 0;
  });
  if (!list.empty()) list.emplace_back();

  reporter.pending().SetStatusText("");
  reporter.Apply();
  return totalBytes;
}

}  // namespace engine
