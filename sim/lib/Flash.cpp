/*
 * Keeps the 64 KiB flash as a byte vector that starts erased (0xFF). RegionOf maps addresses to
 * regions, EraseSegment and Program change bytes the way flash does, and the CRC helpers read
 * through Read. InstallDefaultApplication builds a starting image that is the same on every run,
 * ToTiText exports the rows that are not erased, and Bytes/Assign move the whole memory to and
 * from the state file.
 */
#include "Flash.h"

#include <cstdio>

#include "ImageCrc.h"

namespace corvsim {

Flash::Flash() : bytes_(kSize, 0xFF) {}

Flash::Region Flash::RegionOf(uint32_t address) {
  // The ranges are info 0x1000–0x10FF, main 0x8000–0xF9FF, loader 0xFA00–0xFDFF and top
  // 0xFE00–0xFFFF; any other address is None.
  if (address >= kInfoBegin && address < kInfoEnd) return Region::Info;
  if (address >= kMainBegin && address < kLoaderBegin) return Region::Main;
  if (address >= kLoaderBegin && address < kLoaderEnd) return Region::Loader;
  if (address >= kVectorSegment && address < kSize) return Region::Top;
  return Region::None;
}

bool Flash::EraseSegment(uint32_t address) {
  uint32_t begin = 0, size = 0;
  switch (RegionOf(address)) {
    case Region::Info:
      size = kInfoSegment;
      // Rounds down to the segment start measured from the region base, e.g. 0x1045 becomes
      // 0x1040, and in main memory 0x8234 becomes 0x8200.
      begin = address - (address - kInfoBegin) % kInfoSegment;
      break;
    case Region::Main:
      size = kMainSegment;
      begin = address - (address - kMainBegin) % kMainSegment;
      break;
    // Loader, Top and None addresses are refused here; the top segment is cleared only through
    // EraseTopSegment.
    default:
      return false;
  }
  for (uint32_t a = begin; a < begin + size; ++a) bytes_[a] = 0xFF;
  return true;
}

void Flash::EraseTopSegment() {
  for (uint32_t a = kVectorSegment; a < kSize; ++a) bytes_[a] = 0xFF;
}

void Flash::Program(uint32_t address, uint8_t value) {
  // AND models flash programming: a cell holding 0xF0 programmed with 0x3C keeps 0x30, and only an
  // erase brings bits back to 1. Addresses past the end are ignored.
  if (address < kSize) bytes_[address] &= value;
}

uint16_t Flash::ComputedCrc() const {
  return imagecrc::Compute([this](uint32_t a) { return Read(a); });
}

uint16_t Flash::StoredCrc() const {
  return imagecrc::Stored([this](uint32_t a) { return Read(a); });
}

void Flash::InstallDefaultApplication(bool damaged) {
  // Starting from all 0xFF means every byte outside the generated ranges reads as erased.
  bytes_.assign(kSize, 0xFF);
  // A few kilobytes of "code" from a fixed generator, so every run starts from the same flash.
  uint32_t seed = 0x2F6E2B1Du;
  auto next = [&seed]() {
    // A fixed seed and a linear congruential step give the same bytes on every run; each byte is
    // the top byte of the state.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  for (uint32_t a = kMainBegin; a < kMainBegin + 0x1400; ++a) bytes_[a] = next();
  for (uint32_t a = kVectorSegment; a < kVectorSegment + 0x40; ++a) bytes_[a] = next();
  // Vectors: every interrupt to 0x8000, reset as well (words low byte first).
  for (uint32_t a = 0xFFE0; a < kSize; a += 2) {
    bytes_[a] = 0x00;
    bytes_[a + 1] = 0x80;
  }
  // The CRC is computed once code and vectors are in place and is stored low byte first; the
  // damage comes afterwards, so the stored value describes the undamaged image.
  uint16_t crc = ComputedCrc();
  bytes_[imagecrc::kCrcAddress] = static_cast<uint8_t>(crc & 0xFF);
  bytes_[imagecrc::kCrcAddress + 1] = static_cast<uint8_t>(crc >> 8);
  if (damaged) bytes_[kMainBegin + 0x100] ^= 0x04;
}

std::string Flash::ToTiText() const {
  std::string out;
  char buf[16];
  bool inSegment = false;
  for (uint32_t row = 0; row < kSize; row += 16) {
    bool used = false;
    // A row counts as used when any of its 16 bytes is not 0xFF, and a used row is written whole,
    // 0xFF bytes included.
    for (uint32_t a = row; a < row + 16; ++a) used = used || bytes_[a] != 0xFF;
    if (!used) {
      inSegment = false;
      continue;
    }
    // An "@" address line opens each run of consecutive used rows, so after an erased gap the next
    // used row starts a new section.
    if (!inSegment) {
      std::snprintf(buf, sizeof buf, "@%04X\n", row);
      out += buf;
      inSegment = true;
    }
    for (uint32_t a = row; a < row + 16; ++a) {
      std::snprintf(buf, sizeof buf, a + 1 < row + 16 ? "%02X " : "%02X\n", bytes_[a]);
      out += buf;
    }
  }
  out += "q\n";
  return out;
}

void Flash::Assign(const std::vector<uint8_t>& bytes) {
  bytes_.assign(kSize, 0xFF);
  // Input bytes past kSize are ignored, and a shorter vector leaves the rest of the flash erased.
  for (size_t i = 0; i < bytes.size() && i < kSize; ++i) bytes_[i] = bytes[i];
}

}  // namespace corvsim
