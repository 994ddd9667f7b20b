// Response bodies fed to the streaming writer: several bzip2 streams, garbage between and
// after them, split into chunks at fuzzed places, for entries of size 100. Input: one byte for
// the number of entries (1 to 3), one byte that seeds the chunk sizes, then the body.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/stream_writer.h"
#include "fuzz_support.h"
#include "platform/exception.h"

namespace {

struct NullLabel : engine::LabelView {
  void SetText(const std::string&) override {}
  void SetTag(int) override {}
  void SetVisible(bool) override {}
};

struct NullBar : engine::ProgressBarView {
  void SetPosition(std::int64_t) override {}
  void SetMax(std::int64_t) override {}
  std::int64_t Position() const override { return 0; }
  std::int64_t Max() const override { return 1; }
};

struct NullButton : engine::ButtonView {
  void SetEnabled(bool) override {}
};

struct Fixture {
  Fixture() {
    const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    folder = base + "/fuzz-download-stream-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
  }
  std::string folder;
  NullLabel label;
  NullBar bar;
  NullButton button;
  resources::MessageList messages = resources::ShippedMessageTable(resources::kEnglishBase);
  engine::TaskbarView* taskbar = nullptr;
  engine::Reporter reporter{
      {&label, &label, &label, &bar, &bar, &button, &button}, taskbar, messages};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpOnce();
  static Fixture fixture;
  if (size < 2) return 0;
  const int entries = 1 + data[0] % 3;
  unsigned seed = data[1];
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<engine::File> list;
  for (int i = 0; i < entries; ++i)
    // The first entry's digest is that of "hello\n", so that a seed stream can match.
    list.emplace_back(
        false, false, u"f" + std::u16string(1, static_cast<char16_t>(u'0' + i)),
        i == 0 ? "b1946ac92492d2347c6235b4d2611184" : "0123456789abcdef0123456789abcdef", 100, 1);
  // The first entry has its length, the others none: both output bounds get their share.
  list[0].length = 6;
  list.emplace_back();
  {
    engine::TransferCounters counters;
    counters.totalBytes = 100 * entries;
    counters.Restart();
    engine::InstallFolder installFolder(fixture.folder);
    if (installFolder.Open() != 0) __builtin_trap();  // the fixture made it
    engine::StreamWriter writer(fixture.reporter, counters, installFolder);
    writer.Begin(list, 0);
    std::size_t offset = 0;
    try {
      while (offset < body.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t chunk =
            std::min<std::size_t>(1 + (seed >> 16) % 512, body.size() - offset);
        if (engine::WriteDownloadedData(body.data() + offset, 1, chunk, &writer) != chunk) break;
        offset += chunk;
      }
    } catch (const platform::Exception&) {
    }
    if (writer.currentFile() >= list.size()) __builtin_trap();
  }
  // Nothing but the entries' files (and no temporary) may remain in the folder.
  for (const auto& item : std::filesystem::directory_iterator(fixture.folder)) {
    const std::string name = item.path().filename().string();
    if (name != "f0" && name != "f1" && name != "f2") __builtin_trap();
    std::filesystem::remove(item.path());
  }
  return 0;
}
