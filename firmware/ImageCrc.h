// Where the application's CRC lives in a digital sensor's flash and how it is computed. Shared by
// the image generator, the updater's tests and the simulator's self-check: the one definition both
// sides of the line agree on.
//
// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR) over the
// bytes of these address ranges, in address order:
//   [0x08000, 0x0FA00)  main code
//   [0x0FE00, 0x0FFDE)  the upper code/constant segments up to the CRC word
//   [0x0FFE0, 0x10000)  the interrupt vectors (each word low byte first, as in flash)
// The CRC is stored at 0x0FFDE (low byte) and 0x0FFDF (high byte).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagecrc {

inline constexpr uint32_t kCrcAddress = 0x0FFDE;

struct Range {
  uint32_t begin;
  uint32_t end;  // exclusive
};

inline constexpr Range kCoveredRanges[] = {
    {0x08000, 0x0FA00},
    {0x0FE00, 0x0FFDE},
    {0x0FFE0, 0x10000},
};

inline uint16_t Update(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte) << 8;
  for (int bit = 0; bit < 8; ++bit) {
    crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// `readByte(address)` returns the flash byte at an address (0xFF where nothing was written).
template <typename ReadByte>
uint16_t Compute(ReadByte readByte) {
  uint16_t crc = 0xFFFF;
  for (const Range& range : kCoveredRanges) {
    for (uint32_t address = range.begin; address < range.end; ++address) {
      crc = Update(crc, readByte(address));
    }
  }
  return crc;
}

// The CRC stored in flash at kCrcAddress.
template <typename ReadByte>
uint16_t Stored(ReadByte readByte) {
  return static_cast<uint16_t>(readByte(kCrcAddress) | (readByte(kCrcAddress + 1) << 8));
}

}  // namespace imagecrc
