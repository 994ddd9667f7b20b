#include "resources/image_pack.h"

#include "platform/exception.h"
#include "platform/process.h"

namespace resources {

TPngPack::TPngPack() : TPngPack(platform::ProgramResources::Running()) {}

TPngPack::TPngPack(const std::optional<platform::ResourceKey>& name)
    : TPngPack(platform::ProgramResources::Running(), name) {}

TPngPack::TPngPack(const platform::ProgramResources& source,
                   const std::optional<platform::ResourceKey>& name)
    : source_(&source) {
  Load(name);
}

void TPngPack::Load(const std::optional<platform::ResourceKey>& name) {
  if (!name) return;
  body_.clear();
  index_.clear();
  std::optional<platform::ByteView> stored = source_->FindRawData(*name);
  if (!stored) platform::EndProcess(1);
  std::optional<RestoredPack> pack = RestorePack(*stored);
  if (!pack) platform::EndProcess(1);
  body_ = std::move(pack->body);
  index_ = std::move(pack->index);
}

void TPngPack::GetImage(std::int32_t number, platform::PngImage& image) const {
  for (const PackEntry& entry : index_) {
    if (entry.Number != number) continue;
    image.LoadFromMemory(std::span(body_).subspan(entry.Offset));
    return;
  }
  throw platform::Exception("No such image!");
}

}  // namespace resources
