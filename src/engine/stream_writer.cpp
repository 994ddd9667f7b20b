#include "engine/stream_writer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/callback_guard.h"
#include "engine/downloader_thread.h"
#include "engine/progress.h"
#include "engine/temporary_files.h"
#include "platform/exception.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr const char* kUnit = "DownloaderThread";
constexpr std::size_t kOutputBlock = 65536;

std::string ErrorCaption(int error) {
  return std::to_string(error);
}

void EndDecompression(TDownloaderThread& worker) {
  if (!worker.bzActive) return;
  BZ2_bzDecompressEnd(&worker.bz);
  worker.bzActive = false;
}

// A new digest and a new decompression for the next stream.
void StartStream(TDownloaderThread& worker) {
  if (!worker.md5.Init()) platform::ThrowAssertion("MD5_Init(&c) == 1", kUnit);
  EndDecompression(worker);
  worker.bz.bzalloc = nullptr;
  worker.bz.bzfree = nullptr;
  worker.bz.opaque = nullptr;
  if (BZ2_bzDecompressInit(&worker.bz, 0, 0) != BZ_OK)
    platform::ThrowAssertion("BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK", kUnit);
  worker.bzActive = true;
}

// Opens the temporary file of `target`; 0 or the error number.
int OpenOutput(TDownloaderThread& worker, const std::string& target) {
  DiscardOutput(worker);
  worker.outputTarget = target;
  worker.outputTemporary = TemporaryPathFor(target);
  return worker.outputFile.CreateAlways(worker.outputTemporary);
}

// Closes the complete file and renames it over its target; 0 or the error number.
int CommitOutput(TDownloaderThread& worker) {
  int error = worker.outputFile.Close();
  if (error == 0) {
    platform::CopyFileMode(worker.outputTarget, worker.outputTemporary);
    error = platform::RenameFile(worker.outputTemporary, worker.outputTarget);
  }
  if (error != 0) platform::DeleteFile(worker.outputTemporary);
  worker.outputTemporary.clear();
  return error;
}

// The name the first file of a transfer is written to: the running updater's own file name
// gets ".new", since the running program cannot be replaced under itself.
std::string FirstOutputTarget(TDownloaderThread& worker, const File& entry) {
  std::string target = worker.LocalFile(entry.path);
  const std::u16string ownName =
      platform::Utf8ToUtf16(platform::ExtractFileName(platform::ExecutablePath()));
  if (entry.path == ownName) target += ".new";
  return target;
}

void ShowFileOpened(TDownloaderThread& worker, const File& entry) {
  worker.SetStatusWithPath(resources::kMsgDownloading, entry.path);
  worker.pending.SetFilePosition(0).SetFileMax(entry.size);
}

bool OpenFirstFile(TDownloaderThread& worker) {
  const File& entry = (*worker.list)[worker.currentFile];
  int error = OpenOutput(worker, FirstOutputTarget(worker, entry));
  if (error != 0) {
    platform::ShowMessageBox(ErrorCaption(error), worker.Message(resources::kMsgFileInUse),
                             platform::BoxIcon::kError);
    return false;
  }
  StartStream(worker);
  worker.pending.SetDownloadVisible(true).SetSpeedVisible(true);
  ShowFileOpened(worker, entry);
  worker.pending.SetSpeedText("");
  worker.sampleBytes = 0;
  worker.Apply();
  return true;
}

// Writes decompressed bytes; on failure shows the write box and returns false.
bool WriteOutput(TDownloaderThread& worker, const char* data, std::size_t size) {
  std::size_t written = 0;
  int error = worker.outputFile.Write(data, size, written);
  if (error == 0) return true;
  platform::ShowMessageBox(ErrorCaption(error),
                           "n = " + std::to_string(written) +
                               ", sizeof(buffer) - strm.avail_out = " + std::to_string(size),
                           platform::BoxIcon::kError);
  DiscardOutput(worker);
  return false;
}

// Hashes and writes decompressed bytes; on a write failure shows the box and returns false.
bool HashAndWrite(TDownloaderThread& worker, const char* data, std::size_t size) {
  if (!worker.md5.Update(data, size))
    platform::ThrowAssertion("MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1", kUnit);
  return WriteOutput(worker, data, size);
}

// The current entry's stream has ended: check its digest, put it in place, open the next.
bool FinishStream(TDownloaderThread& worker) {
  std::vector<File>& list = *worker.list;
  const File& entry = list[worker.currentFile];
  Md5Digest digest;
  if (!worker.md5.Final(digest)) platform::ThrowAssertion("MD5_Final(md, &c) == 1", kUnit);
  EndDecompression(worker);
  worker.digestMatched = digest == entry.hash;
  if (worker.digestMatched) {
    int error = CommitOutput(worker);
    if (error != 0) {
      platform::ShowMessageBox(ErrorCaption(error), worker.outputTarget, platform::BoxIcon::kNone);
      return false;
    }
  } else {
    // The old file stays as it was; the stage will end as failed.
    DiscardOutput(worker);
    worker.mismatchSeen = true;
    platform::ShowMessageBox(platform::Utf16ToUtf8(entry.path), "Hashes mismatch!",
                             platform::BoxIcon::kError);
  }

  do {
    ++worker.currentFile;
  } while (list[worker.currentFile].size == 0 && !list[worker.currentFile].path.empty());
  const File& next = list[worker.currentFile];
  if (next.size == 0) return true;  // the end entry: nothing more to open

  int error = OpenOutput(worker, worker.LocalFile(next.path));
  if (error != 0) {
    platform::ShowMessageBox(ErrorCaption(error), platform::Utf16ToUtf8(next.path),
                             platform::BoxIcon::kNone);
    return false;
  }
  StartStream(worker);
  ShowFileOpened(worker, next);
  return true;
}

// Writes the decoded output that is ready (or, when `closing`, all of it) and handles the
// stream's end; false when the transfer must stop. `chunk` is the received text a box shows.
bool TakeDecodedBlocks(TDownloaderThread& worker, bool closing, std::string_view chunk) {
  ParallelBzip2& decoder = *worker.blockDecoder;
  std::string piece;
  while (true) {
    switch (decoder.Next(piece, closing || decoder.Backlogged())) {
      case ParallelBzip2::Status::kData:
        if (!HashAndWrite(worker, piece.data(), piece.size())) return false;
        continue;
      case ParallelBzip2::Status::kWait:
        return true;
      case ParallelBzip2::Status::kEnd:
        worker.lastBzResult = BZ_STREAM_END;
        return FinishStream(worker);
      case ParallelBzip2::Status::kTruncated:
        // Like a body that ends inside its stream: the entry stays current, the stage fails.
        DiscardOutput(worker);
        return false;
      case ParallelBzip2::Status::kError:
        worker.lastBzResult = decoder.error();
        DiscardOutput(worker);
        platform::ShowMessageBox("BZ_Error: " + std::to_string(decoder.error()), std::string(chunk),
                                 platform::BoxIcon::kNone);
        return false;
    }
  }
}

unsigned BlockDecoderThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

std::size_t WriteChunk(TDownloaderThread& worker, char* data, std::size_t n) {
  if (worker.receivedBytes == 0 && !OpenFirstFile(worker)) return 0;
  if (std::exchange(worker.blockDecoderWanted, false) &&
      ParallelBzip2::Recognizes(std::string_view(data, n)))
    worker.blockDecoder = std::make_unique<ParallelBzip2>(BlockDecoderThreads());
  if (worker.blockDecoder) {
    worker.blockDecoder->Feed(std::string_view(data, n));
    worker.receivedBytes += n;
    if (!TakeDecodedBlocks(worker, false, std::string_view(data, n))) return 0;
    ReportTransferProgress(worker);
    return n;
  }

  bz_stream& bz = worker.bz;
  bz.next_in = data;
  bz.avail_in = static_cast<unsigned>(n);
  std::array<char, kOutputBlock> buffer;
  while (bz.avail_in > 0) {
    bz.next_out = buffer.data();
    bz.avail_out = static_cast<unsigned>(buffer.size());
    const unsigned inputBefore = bz.avail_in;
    // After the end entry the decompression has ended: further bytes are an error.
    const int result = worker.bzActive ? BZ2_bzDecompress(&bz) : BZ_PARAM_ERROR;
    worker.lastBzResult = result;
    const std::size_t produced = buffer.size() - bz.avail_out;

    if (result == BZ_OK || result == BZ_STREAM_END) {
      if (!HashAndWrite(worker, buffer.data(), produced)) return 0;
      if (result == BZ_STREAM_END && !FinishStream(worker)) return 0;
      continue;
    }

    if (result == BZ_DATA_ERROR_MAGIC) {
      // Not bzip2 data: a message from the server. The entry stays current, so that a second
      // request continues with it.
      EndDecompression(worker);
      worker.serverReply.assign(data, n);
      if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) throw platform::Exception("309");
      worker.bzActive = true;
      worker.receivedBytes += n - inputBefore;
      return 0;
    }

    DiscardOutput(worker);
    EndDecompression(worker);
    platform::ShowMessageBox("BZ_Error: " + std::to_string(result), std::string(data, n),
                             platform::BoxIcon::kNone);
    return 0;
  }

  worker.receivedBytes += n;
  ReportTransferProgress(worker);
  return n;
}

}  // namespace

void WantBlockDecoding(TDownloaderThread& worker) {
  worker.blockDecoderWanted = true;
}

bool FinishBlockDecoding(TDownloaderThread& worker, bool completed) {
  bool written = true;
  if (completed && worker.blockDecoder) {
    worker.blockDecoder->Close();
    written = TakeDecodedBlocks(worker, true, {});
  }
  worker.blockDecoder.reset();
  worker.blockDecoderWanted = false;
  return written;
}

void DiscardOutput(TDownloaderThread& worker) {
  worker.outputFile.Close();
  if (!worker.outputTemporary.empty()) platform::DeleteFile(worker.outputTemporary);
  worker.outputTemporary.clear();
}

std::size_t WriteDownloadedData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& worker = *static_cast<TDownloaderThread*>(context);
  return GuardedCallback(worker, [&] { return WriteChunk(worker, data, size * count); });
}

}  // namespace engine
