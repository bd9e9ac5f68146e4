/*
 * Makes test flash images and drives the sensor's loader through a SimLine as a host would.
 * MakeTestImage fills two code ranges from a seeded generator, lays out 16 vectors and stores the
 * CRC. StartLoader must succeed before ProgramImage, which erases, writes 256-byte blocks and
 * sends the vectors, stopping at the first answer that is not an acknowledgement.
 */
#include "SimLine.h"

#include <cstdio>

#include "ImageCrc.h"

TestImage MakeTestImage(uint32_t seed) {
  TestImage image;
  auto next = [&seed]() {
    // Same seed, same image: a linear congruential step on the by-value seed, keeping bits 16 to
    // 23 of the result.
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (uint32_t a = 0x8000; a < 0x8C00; ++a) image.bytes[a] = next();
  for (uint32_t a = 0xFE00; a < 0xFE80; ++a) image.bytes[a] = next();
  for (int i = 0; i < 16; ++i) {
    // Vector i is 0x8000 + 2i, stored low byte first: vector 1 gives 0x02 at 0xFFE2 and 0x80 at
    // 0xFFE3.
    image.vectors[i] = static_cast<uint16_t>(0x8000 + 2 * i);
    image.bytes[0xFFE0 + 2 * i] = static_cast<uint8_t>(image.vectors[i] & 0xFF);
    image.bytes[0xFFE0 + 2 * i + 1] = static_cast<uint8_t>(image.vectors[i] >> 8);
  }
  uint16_t crc = imagecrc::Compute([&image](uint32_t a) { return image.bytes[a]; });
  image.bytes[imagecrc::kCrcAddress] = static_cast<uint8_t>(crc & 0xFF);
  image.bytes[imagecrc::kCrcAddress + 1] = static_cast<uint8_t>(crc >> 8);
  return image;
}

namespace {

std::string Hex4(uint32_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", value);
  return buf;
}

// An empty answer, as after a timeout, counts as a refusal.
bool Acked(const std::string& answer) { return !answer.empty() && answer[0] == '+'; }

}  // namespace

bool ProgramImage(SimLine& line, const TestImage& image, const ProgramOptions& options, std::string* failure) {
  auto fail = [&](const std::string& step, const std::string& answer) {
    if (failure) *failure = step + " answered \"" + answer + "\"";
    return false;
  };
  if (options.eraseInfo) {
    for (uint32_t a = 0x1000; a < 0x10C0; a += 64) {
      std::string answer = line.Frame('X', Hex4(a));
      if (!Acked(answer)) return fail("X" + Hex4(a), answer);
    }
  }
  if (options.eraseMain) {
    // 61 segments of 512 bytes, 0x8000 to 0xF800; with the three 64-byte info segments above this
    // is the 3 + 61 erase count the tests expect.
    for (uint32_t a = 0x8000; a < 0xFA00; a += 512) {
      std::string answer = line.Frame('X', Hex4(a));
      if (!Acked(answer)) return fail("X" + Hex4(a), answer);
    }
  }
  // Two ranges like the real image: main code, and the top segment up to the vectors.
  const uint32_t ranges[][2] = {{0x8000, 0xFA00}, {0xFE00, 0xFFE0}};
  for (const auto& range : ranges) {
    std::string answer = line.Frame('@', Hex4(range[0]));
    if (!Acked(answer)) return fail("@" + Hex4(range[0]), answer);
    for (uint32_t a = range[0]; a < range[1]; a += 256) {
      std::string words;
      // Blocks of 128 words, cut at the range end, so the 480-byte top range goes as 256 and 224
      // bytes; bytes 0x0F, 0x12 become the text "120F".
      for (uint32_t b = a; b < a + 256 && b < range[1]; b += 2) {
        words += Hex4(static_cast<uint32_t>(image.bytes[b]) | (static_cast<uint32_t>(image.bytes[b + 1]) << 8));
      }
      answer = line.Frame('W', words);
      if (!Acked(answer)) return fail("W at " + Hex4(a), answer);
    }
  }
  if (options.sendVectors) {
    std::string words;
    for (uint16_t v : image.vectors) words += Hex4(v);
    std::string answer = line.Frame('V', words);
    // A 'V' frame's answer is read up to '+', so only a bare "+" passes here.
    if (answer != "+") return fail("V", answer);
  }
  return true;
}

bool StartLoader(SimLine& line) {
  line.Send("[");
  std::string answer = line.Ask("|?B!", '\r');
  if (answer.find("No BSL") != std::string::npos) return false;
  line.Send("]");
  return line.Ask("P", '#') == "#";
}
