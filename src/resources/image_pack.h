#pragma once
// TPngPack: the skin pictures of the program's image pack (image_pack_format.h), restored
// and verified once per Load and decoded by number on request. Main thread only.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/png_image.h"
#include "platform/program_resources.h"
#include "resources/image_pack_format.h"

namespace resources {

// What TPngPack::Load found. Load shows nothing and never ends the process: start-up ends
// with exit status 1, showing nothing, on kMissing or kDamaged.
enum class PackLoad {
  kLoaded,
  kNoName,   // nothing asked for; the pack is as it was
  kMissing,  // no raw-data resource of that name
  kDamaged,  // its digest does not match, or its index is broken
};

class TPngPack {
 public:
  // An empty pack over the running program's resources.
  TPngPack();
  // The same over other resources (they must outlive the pack).
  explicit TPngPack(const platform::ProgramResources& source);

  // Replaces the body and index by those of the named raw-data resource; nothing for no name.
  // After kMissing or kDamaged the pack is empty.
  [[nodiscard]] PackLoad Load(const std::optional<platform::ResourceKey>& name);

  // Decodes the image carrying `number` into `image` (the entry stored last wins). Throws
  // platform::Exception("No such image!") when no entry carries it (`image` unchanged), and the
  // decoder's platform::Exception when the bytes there are no valid PNG.
  void GetImage(std::int32_t number, platform::PngImage& image) const;

  // The index in reading order (reverse stored order).
  [[nodiscard]] const std::vector<PackEntry>& Index() const { return index_; }

 private:
  const platform::ProgramResources* source_;
  std::vector<std::uint8_t> body_;
  std::vector<PackEntry> index_;
};

}  // namespace resources
