/*
 * Checks the image pack format from both ends: the writer against a file sealed by hand, and the
 * reader against whole, missing and damaged packs. A pack is image bytes followed by index
 * entries, sealed with a SHA-1 digest; the tests place it in a resource bundle, load it by key and
 * then fetch images by number. Good packs come from BuildPack, while PutEntry and Seal make broken
 * indexes that still carry a matching digest. A failed load is reported by its result, a failed
 * fetch by an exception.
 */
#include "resources/image_pack.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/exception.h"
#include "png_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using resources::PackEntry;
using resources::PackLoad;
using resources::TPngPack;

const platform::ResourceKey kPackKey = platform::ResourceKey::Id(resources::kImagePackResourceId);

// Stores `body` as the format asks, written here independently of the pack writer:
// body XOR SHA-1(body), then the digest.
Bytes Seal(Bytes body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha1(), nullptr);
  // The digest was taken over the plain body, so it has to be computed before this step. SHA-1
  // gives 20 bytes, hence the repeat after 20; the digest itself is appended unmasked, which lets
  // a reader undo the XOR.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= digest[i % 20];
  body.insert(body.end(), digest, digest + size);
  return body;
}

// Appends a twelve-byte index entry: three 32-bit values, low byte first. The signed number is
// stored by its bit pattern, so -1 becomes four bytes of 0xFF.
void PutEntry(Bytes& body, std::int32_t number, std::uint32_t reserved, std::uint32_t offset) {
  for (std::uint32_t value : {static_cast<std::uint32_t>(number), reserved, offset})
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

platform::ProgramResources WithPack(Bytes stored) {
  platform::ResourceBundle bundle;
  bundle.Set({platform::ResourceType::kRawData, kPackKey, std::move(stored)});
  return platform::ProgramResources(std::move(bundle));
}

// A pack over `resources` with its pack loaded.
TPngPack Loaded(const platform::ProgramResources& resources) {
  TPngPack pack(resources);
  EXPECT_EQ(pack.Load(kPackKey), PackLoad::kLoaded);
  return pack;
}

// Three images stored as (-1, 4×1), (50, 2×2), (50, 3×3).
Bytes ThreeImagePack() {
  // The reserved value 7 marks the 2×2 image, so that the two entries numbered 50 can be told
  // apart.
  return resources::BuildPack({{-1, 0, fixtures::GradientPng(4, 1)},
                               {50, 7, fixtures::GradientPng(2, 2)},
                               {50, 0, fixtures::GradientPng(3, 3)}});
}

TEST(ImagePackWriter, WritesTheImagesThenTheIndexSealedByItsDigest) {
  const Bytes a = fixtures::GradientPng(1, 1);
  const Bytes b = fixtures::GradientPng(2, 1);
  Bytes body = a;
  body.insert(body.end(), b.begin(), b.end());
  PutEntry(body, 3, 9, 0);
  PutEntry(body, -1, 0, static_cast<std::uint32_t>(a.size()));
  EXPECT_EQ(resources::BuildPack({{3, 9, a}, {-1, 0, b}}), Seal(body));
}

TEST(ImagePack, SingleImageHasOneEntryAtOffsetZero) {
  auto resources = WithPack(resources::BuildPack({{57, 0, fixtures::GradientPng(6, 5)}}));
  TPngPack pack = Loaded(resources);
  ASSERT_EQ(pack.Index().size(), 1u);
  EXPECT_EQ(pack.Index()[0], (PackEntry{57, 0, 0}));
  platform::PngImage image;
  pack.GetImage(57, image);
  EXPECT_EQ(image.Width(), 6u);
  EXPECT_EQ(image.Height(), 5u);
}

TEST(ImagePack, IndexRunsInReverseStoredOrderAndTheLaterDuplicateWins) {
  auto resources = WithPack(ThreeImagePack());
  TPngPack pack = Loaded(resources);
  ASSERT_EQ(pack.Index().size(), 3u);
  EXPECT_EQ(pack.Index()[0].Number, 50);
  // The expected offset is copied from the entry itself, so this line checks just the number and
  // the reserved value.
  EXPECT_EQ(pack.Index()[1], (PackEntry{50, 7, pack.Index()[1].Offset}));
  EXPECT_EQ(pack.Index()[2].Offset, 0u);

  platform::PngImage image;
  pack.GetImage(50, image);
  EXPECT_EQ(image.Width(), 3u);
  pack.GetImage(-1, image);  // -1 is an ordinary number
  EXPECT_EQ(image.Width(), 4u);
}

TEST(ImagePack, UnknownNumbersAndEmptyPacksRaiseNoSuchImage) {
  auto resources = WithPack(ThreeImagePack());
  TPngPack empty(resources);
  TPngPack loaded = Loaded(resources);
  // One pack was never loaded, the other lacks number 51. The picture loaded beforehand must
  // survive the failed call, which its width of 9 shows.
  for (const TPngPack* pack : {&empty, &loaded}) {
    platform::PngImage image;
    image.LoadFromMemory(fixtures::GradientPng(9, 9));
    try {
      pack->GetImage(51, image);
      ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& error) {
      EXPECT_STREQ(error.what(), "No such image!");
    }
    EXPECT_EQ(image.Width(), 9u);
  }
}

TEST(ImagePack, LoadingAgainRebuildsTheSameIndexAndNoNameChangesNothing) {
  auto resources = WithPack(ThreeImagePack());
  TPngPack pack = Loaded(resources);
  const std::vector<PackEntry> first = pack.Index();
  EXPECT_EQ(pack.Load(kPackKey), PackLoad::kLoaded);
  EXPECT_EQ(pack.Index(), first);
  EXPECT_EQ(pack.Load(std::nullopt), PackLoad::kNoName);
  EXPECT_EQ(pack.Index(), first);
}

TEST(ImagePack, BytesThatAreNoPngRaiseTheDecodersException) {
  // Seal and index are valid here, so loading succeeds and the bad image shows up first in
  // GetImage.
  Bytes body = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  PutEntry(body, 1, 0, 0);
  auto resources = WithPack(Seal(body));
  TPngPack pack = Loaded(resources);
  platform::PngImage image;
  EXPECT_THROW(pack.GetImage(1, image), platform::Exception);
}

TEST(ImagePackFormat, DamagedLayoutsAreRefused) {
  const Bytes png = fixtures::GradientPng(1, 1);
  auto body = [&](std::initializer_list<std::array<std::uint32_t, 2>> entries) {
    Bytes bytes = png;
    for (auto [number, offset] : entries)
      PutEntry(bytes, static_cast<std::int32_t>(number), 0, offset);
    return Seal(bytes);
  };
  // Twelve bytes of index and 20 of digest make exactly 32, so this case is long enough and has to
  // be refused for its lack of images.
  Bytes onlyIndex;
  PutEntry(onlyIndex, 1, 0, 0);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"shorter than 32 bytes", Bytes(31, 0)},
      {"index entry only, no image area", Seal(onlyIndex)},
      {"no entry at offset 0", body({{1, 5}})},
      {"offset inside the index", body({{1, 0}, {2, static_cast<std::uint32_t>(png.size())}})},
      {"offset beyond the body", body({{1, 0}, {2, 1u << 30}})},
  };
  for (const auto& [name, stored] : cases) EXPECT_FALSE(resources::RestorePack(stored)) << name;
  // Offset 3 lies in the middle of the first image and is still accepted: restoring a pack does
  // not test whether a PNG starts there.
  EXPECT_TRUE(resources::RestorePack(body({{1, 0}, {2, 3}})));
}

// Start-up ends with status 1 on these results; the loader itself goes on and leaves the pack
// empty, also when it held a good pack before.
TEST(ImagePack, OneFlippedByteIsReportedDamagedAndEmptiesThePack) {
  const Bytes good = ThreeImagePack();
  const platform::ResourceKey damagedKey = platform::ResourceKey::Id(2);
  const std::size_t body = good.size() - 20;
  // The positions are the first image byte, one in the middle, the last index byte, and the first
  // and last bytes of the digest.
  for (std::size_t position : {std::size_t{0}, body / 2, body - 1, body, good.size() - 1}) {
    Bytes damaged = good;
    damaged[position] ^= 0x01;
    platform::ResourceBundle bundle;
    bundle.Set({platform::ResourceType::kRawData, kPackKey, good});
    bundle.Set({platform::ResourceType::kRawData, damagedKey, damaged});
    const platform::ProgramResources resources(std::move(bundle));
    TPngPack pack = Loaded(resources);
    EXPECT_EQ(pack.Load(damagedKey), PackLoad::kDamaged) << "byte " << position;
    EXPECT_TRUE(pack.Index().empty()) << "byte " << position;
  }
}

TEST(ImagePack, MissingOrStructurallyDamagedPackIsReported) {
  platform::ProgramResources none;
  EXPECT_EQ(TPngPack(none).Load(kPackKey), PackLoad::kMissing);
  auto shortPack = WithPack(Bytes(31, 0));
  EXPECT_EQ(TPngPack(shortPack).Load(kPackKey), PackLoad::kDamaged);
}

}  // namespace
