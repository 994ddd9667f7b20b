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

class TPngPack {
 public:
  // An empty pack over the running program's resources; with a name it loads at once.
  TPngPack();
  explicit TPngPack(const std::optional<platform::ResourceKey>& name);
  // The same over other resources (they must outlive the pack).
  explicit TPngPack(const platform::ProgramResources& source,
                    const std::optional<platform::ResourceKey>& name = std::nullopt);

  // Replaces the body and index by those of the named raw-data resource; nothing for no name.
  // A missing, unreadable or damaged pack ends the process with exit status 1 at once.
  void Load(const std::optional<platform::ResourceKey>& name);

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
