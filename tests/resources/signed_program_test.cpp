// A signed Windows program carries its bundle before the certificate table that signing
// appends; the reader finds it there from the PE headers, and nothing a damaged or hostile
// header says makes it read outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "byte_files.h"
#include "pe_fixture.h"
#include "platform/pe_certificate_table.h"
#include "platform/program_resources.h"
#include "platform/resource_bundle.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::PeKind;
using platform::ResourceKey;
using platform::ResourceType;
using State = platform::BundleLocation::State;

// A program image of `imageLength` bytes (headers, then filler) with a bundle holding the
// string 4 "Hi".
Bytes Program(PeKind kind, std::size_t imageLength) {
  // The length must not be smaller than the headers, or resize would cut them. JoinProgramFile
  // then appends 38 bytes, a bundle of 22 and its footer of 16, so an image of 600 bytes gives a
  // file of 638.
  Bytes image = fixtures::PeHeaders(kind);
  image.resize(imageLength, 0xCC);
  platform::ResourceBundle bundle;
  bundle.Set({ResourceType::kString, ResourceKey::Id(4), {'H', 'i'}});
  return platform::JoinProgramFile(image, bundle);
}

bool SaysHi(const platform::ResourceBundle& bundle) {
  const platform::ResourceEntry* entry = bundle.Find(ResourceType::kString, ResourceKey::Id(4));
  return entry && entry->data == Bytes{'H', 'i'};
}

// LocateBundle over `file`; a read outside the file fails the test.
platform::BundleLocation Locate(const Bytes& file) {
  return platform::LocateBundle(
      file.size(), [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
        EXPECT_LE(offset + out.size(), file.size()) << "read of " << out.size() << " at " << offset;
        // Testing the offset first keeps the subtraction from wrapping. After a failed check the
        // read is refused, so the test goes on without touching memory outside the file.
        if (offset > file.size() || out.size() > file.size() - offset) return false;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
      });
}

TEST(SignedProgram, TheBundleIsFoundBeforeTheCertificateTableWhateverThePadding) {
  testing_support::ScratchDir folder;
  for (PeKind kind : {PeKind::kPe32, PeKind::kPe32Plus}) {
    // Eight image lengths in a row give each of the eight paddings once.
    for (std::size_t imageLength = 600; imageLength < 608; ++imageLength) {
      const Bytes unsignedFile = Program(kind, imageLength);
      // Sign pads the file to a multiple of eight and appends a table of 40 bytes: 638 bytes get 2
      // of padding, 639 get 1 and 640 none.
      const Bytes signedFile = fixtures::Sign(unsignedFile, kind);
      SCOPED_TRACE(testing::Message()
                   << (kind == PeKind::kPe32 ? "PE32" : "PE32+") << ", "
                   << signedFile.size() - 40 - unsignedFile.size() << " bytes of padding");

      const platform::ProgramFile split = platform::SplitProgramFile(signedFile);
      EXPECT_EQ(split.state, State::kFound);
      EXPECT_TRUE(split.isSigned);
      // The program ends where the bundle starts, so bundle, padding and table are all left out of
      // it.
      EXPECT_EQ(split.program.size(), imageLength);
      EXPECT_TRUE(SaysHi(split.bundle));
      EXPECT_EQ(Locate(signedFile).state, State::kFound);

      const platform::ProgramFile plain = platform::SplitProgramFile(unsignedFile);
      EXPECT_EQ(plain.state, State::kFound);
      EXPECT_FALSE(plain.isSigned);

      // The reader of program files on disk takes the same way.
      fixtures::WriteBytes(folder / "signed.exe", signedFile);
      EXPECT_TRUE(SaysHi(platform::ProgramResources::FromFile(folder / "signed.exe").Bundle()));
    }
  }
}

TEST(SignedProgram, BrokenHeadersFindNoTableAndNothingIsReadOutsideTheFile) {
  const fixtures::PeLayout layout = fixtures::LayoutOf(PeKind::kPe32Plus);
  const Bytes unsignedFile = Program(PeKind::kPe32Plus, 603);
  const Bytes good = fixtures::Sign(unsignedFile);
  // 603 + 38 = 641 bytes are padded with 7 to 648, where the table starts; with the table the file
  // has 688.
  const std::size_t tableOffset = good.size() - 40;
  ASSERT_GT(tableOffset, unsignedFile.size()) << "the cases below need some padding";
  const auto size = static_cast<std::uint32_t>(good.size());
  // This directory entry holds the table's file offset and, four bytes on, its size.
  const std::size_t security = layout.securityDirectory;
  using fixtures::PutLE16;
  using fixtures::PutLE32;

  // isSigned is true once the headers name a table that ends exactly at the file's end, whether or
  // not a bundle is found before it. Sizes 39 and 41 miss that end by one byte. The security
  // directory has index 4, so a count of four directories leaves it out. A footer that is found
  // but gives an impossible length means kDamaged; a footer that is not found means kNone.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    State state;
    bool isSigned;
  } cases[] = {
      {"intact", [](Bytes&) {}, State::kFound, true},
      {"no MS-DOS header", [](Bytes& b) { b[0] = 'X'; }, State::kNone, false},
      {"PE header past the header bytes",
       [&](Bytes& b) { PutLE32(b, layout.newHeaderOffsetField, platform::kPeHeaderBytes - 8); },
       State::kNone, false},
      {"PE header at the end of 32 bits",
       [&](Bytes& b) { PutLE32(b, layout.newHeaderOffsetField, 0xFFFFFFFF); }, State::kNone, false},
      {"no PE signature", [&](Bytes& b) { b[layout.peSignature] = 'N'; }, State::kNone, false},
      {"unknown optional header", [&](Bytes& b) { PutLE16(b, layout.optionalHeader, 0x107); },
       State::kNone, false},
      {"optional header ending inside the security directory",
       [&](Bytes& b) {
         // The optional header now ends between the table's offset and its size, so the entry is
         // only half covered.
         PutLE16(b, layout.optionalHeaderSizeField,
                 static_cast<std::uint16_t>(security + 4 - layout.optionalHeader));
       },
       State::kNone, false},
      {"optional header longer than the file",
       [&](Bytes& b) { PutLE16(b, layout.optionalHeaderSizeField, 0xFFFF); }, State::kNone, false},
      {"four data directories", [&](Bytes& b) { PutLE32(b, layout.directoryCountField, 4); },
       State::kNone, false},
      {"empty security directory", [&](Bytes& b) { PutLE32(b, security + 4, 0); }, State::kNone,
       false},
      {"table ending before the file's end", [&](Bytes& b) { PutLE32(b, security + 4, 39); },
       State::kNone, false},
      {"table ending past the file's end", [&](Bytes& b) { PutLE32(b, security + 4, 41); },
       State::kNone, false},
      {"offset and size wrapping at 32 bits",
       [&](Bytes& b) {
         // 0xFFFFFFF8 + 688 + 8 is 2^32 + 688. Cut to 32 bits, the sum would equal the file's size
         // and the table would seem to end in the right place.
         PutLE32(b, security, 0xFFFFFFF8);
         PutLE32(b, security + 4, size + 8);
       },
       State::kNone, false},
      {"table covering the whole file",
       [&](Bytes& b) {
         // The table ends at the file's end, so the file counts as signed, but no byte is left
         // before it for a bundle.
         PutLE32(b, security, 0);
         PutLE32(b, security + 4, size);
       },
       State::kNone, true},
      {"table starting where a footer cannot fit before it",
       [&](Bytes& b) {
         // Nine bytes before the table cannot hold the 16-byte footer.
         PutLE32(b, security, 9);
         PutLE32(b, security + 4, size - 9);
       },
       State::kNone, true},
      {"padding that is not zero", [&](Bytes& b) { b[tableOffset - 1] = 1; }, State::kNone, true},
      {"eight zero bytes before the table",
       [&](Bytes& b) {
         // Now 7 + 8 = 15 zero bytes precede the table, more than alignment to eight can need, and
         // the footer is not found behind them. Skipping every zero would not find it either: the
         // footer ends in seven zeros of its own, the upper bytes of length 22. The table's size
         // stays right, since 656 + 40 is the new file size of 696.
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(tableOffset), 8, 0);
         PutLE32(b, security, static_cast<std::uint32_t>(tableOffset + 8));
       },
       State::kNone, true},
      {"bundle length reaching before the file's start",
       [&](Bytes& b) { PutLE32(b, unsignedFile.size() - 8, 0x100000); }, State::kDamaged, true},
      {"file cut inside the headers", [](Bytes& b) { b.resize(0x90); }, State::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy, so that no damage carries over to the next case.
    Bytes file = good;
    c.damage(file);
    const platform::BundleLocation location = Locate(file);
    EXPECT_EQ(location.state, c.state);
    EXPECT_EQ(location.isSigned, c.isSigned);
    // Splitting has to reach the same verdict as locating, for the state and for isSigned.
    const platform::ProgramFile split = platform::SplitProgramFile(file);
    EXPECT_EQ(split.state, c.state);
    EXPECT_EQ(split.isSigned, c.isSigned);
  }
}

}  // namespace
