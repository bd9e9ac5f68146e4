// The compiled-in image: its stated size and checksum, its layout, the CRC the sensor checks, the
// host's damage check, and the generator that makes it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BslTestUtil.h"
#include "ImageCrc.h"
#include "bsl/BuiltinImage.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"

namespace {

using bsltest::FlashOf;
using bsltest::Unpack;

TEST(BuiltinImage, HasTheStatedIdentityLengthAndChecksum) {
  CorvBSLHost host(nullptr);
  EXPECT_EQ(host.status, 0);
  EXPECT_EQ(host.imageIdentity, "HQx 3.88");
  EXPECT_EQ(host.deviceType, 10);
  EXPECT_EQ(host.imageVersion, 0u);
  EXPECT_FALSE(host.imageFromFile);
  EXPECT_EQ(host.ImageLength(), 63442u);
  EXPECT_EQ(std::strlen(host.imageText.c_str()), 63442u);
  EXPECT_EQ(bsltest::SignedSum(host.imageText), 3742255);
}

TEST(BuiltinImage, HasThreeSegmentsOfTheStatedSizes) {
  CorvBSLHost host(nullptr);
  const auto segments = Unpack(host.imageText);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].start, 0x08000u);
  EXPECT_EQ(segments[0].bytes.size(), 31232u);
  EXPECT_EQ(segments[1].start, 0x0FE00u);
  EXPECT_EQ(segments[1].bytes.size(), 448u);
  EXPECT_EQ(segments[2].start, 0x0FFC0u);
  EXPECT_EQ(segments[2].bytes.size(), 32u);
  // Upper-case hex digits only, apart from the three segment marks.
  for (char c : host.imageText) {
    EXPECT_TRUE(c == '@' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
  }
}

TEST(BuiltinImage, StoredCrcMatchesTheProgrammedFlash) {
  CorvBSLHost host(nullptr);
  const std::vector<uint8_t> flash = FlashOf(host.imageText, host.vectors);
  const auto read = [&](uint32_t address) { return flash[address]; };
  EXPECT_EQ(imagecrc::Compute(read), imagecrc::Stored(read));

  // A single flipped bit anywhere in the covered code shows.
  std::vector<uint8_t> damaged = flash;
  damaged[0x9123] ^= 0x01;
  const auto readDamaged = [&](uint32_t address) { return damaged[address]; };
  EXPECT_NE(imagecrc::Compute(readDamaged), imagecrc::Stored(readDamaged));
}

TEST(BuiltinImage, VectorsPointIntoTheCode) {
  CorvBSLHost host(nullptr);
  const std::vector<uint8_t> flash = FlashOf(host.imageText, host.vectors);
  for (int i = 0; i < kVectorCount; ++i) {
    EXPECT_GE(host.vectors[i], 0x8000u) << i;
    EXPECT_LT(host.vectors[i], 0xFA00u) << i;
    EXPECT_EQ(host.vectors[i] % 2, 0u) << i;
    // Each points at an instruction, not at erased flash.
    EXPECT_NE(flash[host.vectors[i]] | (flash[host.vectors[i] + 1] << 8), 0xFFFF) << i;
  }
  // Reset: the start-up code sets the stack pointer first (mov #imm, SP).
  const uint32_t reset = host.vectors[15];
  EXPECT_EQ(flash[reset] | (flash[reset + 1] << 8), 0x4031);
}

TEST(BuiltinImage, AlteredCopyIsRefused) {
  const std::string original = kBuiltinImage.text;
  struct Case {
    const char* what;
    std::string text;
    uint32_t length;
  };
  std::string oneChar = original;
  oneChar[1000] = oneChar[1000] == 'A' ? 'B' : 'A';
  std::string shorter = original.substr(0, original.size() - 4);
  const Case cases[] = {
      {"one character changed", oneChar, kBuiltinImage.length},
      {"four characters missing", shorter, kBuiltinImage.length},
      {"stored length off by one", original, kBuiltinImage.length + 1},
  };
  for (const Case& c : cases) {
    CompiledImage image = kBuiltinImage;
    image.text = c.text.c_str();
    image.length = c.length;
    CorvBSLHost host(nullptr, image);
    EXPECT_EQ(host.status, corv::kErrImageDamaged) << c.what;
  }
  CorvBSLHost intact(nullptr, kBuiltinImage);
  EXPECT_EQ(intact.status, 0);
}

// The generator makes the same source again from the description, and refuses a checksum that
// its fill cannot reach.
TEST(BuiltinImage, GeneratorIsDeterministicAndChecksItsTargets) {
  const std::string tool = std::string(CORV_BINARY_DIR) + "/firmware/corvimagegen";
  const std::string description = std::string(CORV_SOURCE_DIR) + "/firmware/HQx388.image";
  const std::string built = std::string(CORV_BINARY_DIR) + "/firmware/BuiltinImage.cpp";
  bsltest::ScratchDir dir;
  const std::string again = dir.File("again.cpp");
  ASSERT_EQ(bsltest::Run(bsltest::Quote(tool) + " " + bsltest::Quote(description) + " " + bsltest::Quote(again)), 0);
  const std::string source = ReadWholeFile(again);
  EXPECT_FALSE(source.empty());
  EXPECT_EQ(source, ReadWholeFile(built));

  std::string changed = ReadWholeFile(description);
  const size_t at = changed.find("3742255");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 7, "1000000");
  const std::string impossible = dir.File("impossible.image");
  bsltest::WriteFile(impossible, changed);
  EXPECT_EQ(bsltest::Run(bsltest::Quote(tool) + " " + bsltest::Quote(impossible) + " " +
                         bsltest::Quote(dir.File("never.cpp")) + " 2>/dev/null"),
            1);
}

}  // namespace
