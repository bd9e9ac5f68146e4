// The loader's frame check and the flash rules, without a line.
#include <gtest/gtest.h>

#include "Flash.h"
#include "ImageCrc.h"
#include "LoaderFrame.h"

namespace {

using corvsim::Flash;
using corvsim::LoaderFrame;

TEST(LoaderFrameTest, ChecksumIsSumOfCodesPlusDotModulo65535) {
  struct Case {
    const char* body;
    uint16_t checksum;
  };
  const Case cases[] = {
      {"g", 0x0095},                          // 103 + 46
      {"X8000", 0x014E},                      // 88 + 56 + 48 * 3 + 46
      {"@1000", 0x012F},                      // 64 + 49 + 48 * 3 + 46
      {"V", 0x0084},                          // 86 + 46
  };
  for (const Case& c : cases) EXPECT_EQ(corvsim::FrameChecksum(c.body), c.checksum) << c.body;
  // The sum wraps at 65535, not 65536: 1285 'z' (122 each) plus 46 is 156816 = 2 * 65535 + 25746.
  EXPECT_EQ(corvsim::FrameChecksum(std::string(1285, 'z')), 25746);
  EXPECT_EQ(corvsim::BuildLoaderFrame('g', ""), "g.0095\r");
}

TEST(LoaderFrameTest, AcceptsOnlyWellFormedFramesWithTheRightChecksum) {
  LoaderFrame frame;
  ASSERT_TRUE(corvsim::ParseLoaderFrame("X8000.014E", &frame));
  EXPECT_EQ(frame.letter, 'X');
  EXPECT_EQ(frame.fields, "8000");
  ASSERT_TRUE(corvsim::ParseLoaderFrame("g.0095", &frame));
  EXPECT_EQ(frame.fields, "");

  const char* bad[] = {
      "X8000.014F",   // checksum off by one
      "X8000.014E ",  // trailing byte
      "X8000,014E",   // no dot
      "X8000.14E",    // three digits
      "X8000.01G5",   // not hex
      "X8001.014E",   // a field changed under the same checksum
      ".0048",       // no letter
      "",
      "g.95",
  };
  for (const char* text : bad) EXPECT_FALSE(corvsim::ParseLoaderFrame(text, &frame)) << text;
}

TEST(FlashTest, ProgrammingOnlyClearsBitsAndEraseRestoresWholeSegments) {
  Flash flash;
  flash.Program(0x8010, 0xF0);
  flash.Program(0x8010, 0x0F);  // a second write without erase cannot set bits again
  EXPECT_EQ(flash.Read(0x8010), 0x00);

  // Main memory erases 512 bytes at a time, information memory 64.
  flash.Program(0x81FF, 0x00);
  flash.Program(0x8200, 0x00);
  EXPECT_TRUE(flash.EraseSegment(0x8123));
  EXPECT_EQ(flash.Read(0x8010), 0xFF);
  EXPECT_EQ(flash.Read(0x81FF), 0xFF);
  EXPECT_EQ(flash.Read(0x8200), 0x00);

  flash.Program(0x103F, 0x00);
  flash.Program(0x1040, 0x00);
  EXPECT_TRUE(flash.EraseSegment(0x1000));
  EXPECT_EQ(flash.Read(0x103F), 0xFF);
  EXPECT_EQ(flash.Read(0x1040), 0x00);
}

TEST(FlashTest, LoaderAndVectorSegmentsAndNonFlashCannotBeErasedByCommand) {
  Flash flash;
  flash.InstallDefaultApplication(false);
  for (uint32_t address : {0xFA00u, 0xFDFEu, 0xFE00u, 0xFFFEu, 0x0200u, 0x1100u, 0x7FFEu}) {
    EXPECT_FALSE(flash.EraseSegment(address)) << std::hex << address;
  }
  EXPECT_TRUE(flash.CrcMatches());
}

TEST(FlashTest, DefaultApplicationChecksOutUnlessDamaged) {
  Flash good;
  good.InstallDefaultApplication(false);
  EXPECT_TRUE(good.CrcMatches());
  // The stored CRC sits where the shared definition says and covers the vectors too.
  EXPECT_EQ(good.StoredCrc(), good.Read(imagecrc::kCrcAddress) | (good.Read(imagecrc::kCrcAddress + 1) << 8));
  Flash vectorsChanged = good;
  vectorsChanged.Program(0xFFFF, 0x00);  // the reset vector's high byte
  EXPECT_FALSE(vectorsChanged.CrcMatches());

  Flash damaged;
  damaged.InstallDefaultApplication(true);
  EXPECT_FALSE(damaged.CrcMatches());
}

TEST(FlashTest, TiTextListsProgrammedRowsAndEndsWithQ) {
  Flash flash;
  flash.Program(0x8000, 0x0F);
  flash.Program(0x8001, 0x12);
  flash.Program(0x8020, 0x34);
  std::string text = flash.ToTiText();
  EXPECT_EQ(text,
            "@8000\n0F 12 FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
            "@8020\n34 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\nq\n");
}

}  // namespace
