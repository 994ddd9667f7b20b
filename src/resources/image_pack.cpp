/*
 * Holds one restored image pack and decodes pictures from it on demand. Load fills the body and
 * index together from RestorePack, and GetImage relies on the offsets that RestorePack has checked
 * against that body.
 */
#include "resources/image_pack.h"

#include "platform/exception.h"

namespace resources {

TPngPack::TPngPack() : TPngPack(platform::ProgramResources::Running()) {}

TPngPack::TPngPack(const platform::ProgramResources& source) : source_(&source) {}

PackLoad TPngPack::Load(const std::optional<platform::ResourceKey>& name) {
  if (!name) return PackLoad::kNoName;
  body_.clear();
  index_.clear();
  std::optional<platform::ByteView> stored = source_->FindRawData(*name);
  if (!stored) return PackLoad::kMissing;
  std::optional<RestoredPack> pack = RestorePack(*stored);
  if (!pack) return PackLoad::kDamaged;
  body_ = std::move(pack->body);
  index_ = std::move(pack->index);
  return PackLoad::kLoaded;
}

void TPngPack::GetImage(std::int32_t number, platform::PngImage& image) const {
  for (const PackEntry& entry : index_) {
    if (entry.Number != number) continue;
    // The index stores no lengths, so the decoder is handed everything from the offset to the end
    // of the body.
    image.LoadFromMemory(std::span(body_).subspan(entry.Offset));
    return;
  }
  throw platform::Exception("No such image!");
}

}  // namespace resources
