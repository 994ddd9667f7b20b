// A small program built like the updater: it carries a resource bundle and reads its settings,
// message table and image pack at start, printing what it found. The tool tests configure it
// with tavrosk and run it.
//
//   resource_probe        settings, update mark, public keys (one line each) and message
//                         tables; exit 1 without settings
//   resource_probe pack   the image pack's numbers and picture sizes; exit 1 on a damaged pack
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "resources/image_pack.h"
#include "resources/message_table.h"
#include "resources/public_key.h"
#include "resources/settings.h"

namespace {

int PrintSettings() {
  if (const resources::SettingsLoad loaded = resources::LoadSettings(); !loaded) {
    if (loaded.box) platform::ShowMessageBox(*loaded.box);
    return 1;
  }
  const resources::Settings& settings = resources::ProcessSettings();
  std::printf("server: %s\nshortcut: %s\nno-shortcut: %d\ngame: %s\nmark: %016" PRIx64 "\n",
              settings.serverAddress.c_str(), settings.shortcutName.c_str(),
              settings.noShortcut ? 1 : 0, settings.gameProgram.c_str(),
              std::bit_cast<std::uint64_t>(settings.updateMark));
  for (const std::string& key : settings.publicKeys)
    std::printf("public-key: %s\n", resources::PublicKeyText(key).c_str());
  for (int base : {resources::kEnglishBase, resources::kSecondLanguageBase}) {
    resources::MessageList messages = resources::LoadProgramMessageTable(base);
    std::printf("messages %d: %zu", base, messages.size());
    for (std::size_t n = 0; n < messages.size(); ++n)
      if (messages[n] != resources::ShippedMessageString(base + static_cast<int>(n)))
        std::printf(" differs at %zu", n);
    std::printf("\n");
  }
  return 0;
}

int PrintPack() {
  resources::TPngPack pack;
  if (pack.Load(platform::ResourceKey::Id(resources::kImagePackResourceId)) !=
      resources::PackLoad::kLoaded)
    return 1;
  for (const resources::PackEntry& entry : pack.Index()) {
    platform::PngImage image;
    pack.GetImage(entry.Number, image);
    std::printf("image %d: %ux%u\n", entry.Number, image.Width(), image.Height());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::BindMainThread();
  if (argc > 1 && std::strcmp(argv[1], "pack") == 0) return PrintPack();
  return PrintSettings();
}
