// Every reader of program-file data meets damaged bytes without reading outside its input
// (the sanitizer build checks that) and without crashing: random byte changes to valid inputs.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "pe_fixture.h"
#include "platform/png_image.h"
#include "platform/resource_bundle.h"
#include "png_fixture.h"
#include "resources/form_data.h"
#include "resources/image_pack_format.h"
#include "resources/main_form.h"
#include "resources/settings_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One parser under test. valid must not be empty, because the damage loop takes a position modulo
// its size; read drops the result, since refusing and accepting damaged bytes are both fine.
struct Reader {
  const char* name;
  Bytes valid;
  std::function<void(const Bytes&)> read;
};

TEST(HostileInput, DamagedBytesNeverCrashAReader) {
  platform::ResourceBundle bundle;
  bundle.Set({platform::ResourceType::kString, platform::ResourceKey::Id(3), {'a', 'b'}});
  bundle.Set({platform::ResourceType::kRawData, platform::ResourceKey::Name("CAMBRIA"), {1, 2}});
  resources::SettingsRecord record;
  record.texts = {u"", u"https://h/", u"Play", u"0", u"0", u"system/game"};
  const Bytes png = fixtures::GradientPng(5, 4);

  const std::vector<Reader> readers = {
      {"bundle", platform::JoinProgramFile(Bytes(40, 0x90), bundle),
       [](const Bytes& bytes) { (void)platform::SplitProgramFile(bytes); }},
      {"signed program", fixtures::Sign(platform::JoinProgramFile(fixtures::PeHeaders(), bundle)),
       [](const Bytes& bytes) { (void)platform::SplitProgramFile(bytes); }},
      {"form", resources::SerializeFormData(resources::MainFormLayout()),
       [](const Bytes& bytes) { (void)resources::ParseFormData(bytes); }},
      {"pack", resources::BuildPack({{1, 0, png}, {2, 0, png}}),
       [](const Bytes& bytes) { (void)resources::RestorePack(bytes); }},
      {"settings", resources::BuildSettingsRecord(record),
       [](const Bytes& bytes) { (void)resources::ParseSettingsRecord(bytes); }},
      {"png", png,
       [](const Bytes& bytes) {
         // Loading may refuse damage by throwing, so that is caught here; an exception from the
         // other readers fails the test.
         platform::PngImage image;
         try {
           image.LoadFromMemory(bytes);
         } catch (const std::exception&) {
         }
       }},
  };

  // The fixed seed repeats the same damage on each run. The readers all draw from this one
  // generator, so a reader inserted in the list shifts the damage of those after it.
  std::mt19937 random(20240611);
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    for (int round = 0; round < 1500; ++round) {
      Bytes bytes = reader.valid;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < changes; ++i) {
        // Taken anew for each change, as an earlier one may have shortened the bytes.
        const std::size_t at = random() % bytes.size();
        switch (random() % 3) {
          case 0:
            // Flips one bit, e.g. 0x90 becomes 0x91 for bit 0.
            bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
          case 1:
            bytes[at] = static_cast<std::uint8_t>(random() % 2 ? 0xff : 0x00);
            break;
          case 2:
            // Cuts at the chosen position and never grows the data, as at is below the size. At
            // least one byte stays, or the next modulo would divide by zero.
            bytes.resize(std::max<std::size_t>(1, at));
            break;
        }
      }
      reader.read(bytes);
    }
  }
}

}  // namespace
