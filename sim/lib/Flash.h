// The sensor's flash as the loader sees it: erased bytes read 0xFF, programming can only clear bits,
// erasing works per segment (64 bytes in information memory, 512 bytes in main memory), and the
// loader's own area refuses every change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvsim {

class Flash {
 public:
  static constexpr uint32_t kSize = 0x10000;
  static constexpr uint32_t kInfoBegin = 0x1000, kInfoEnd = 0x1100, kInfoSegment = 64;
  static constexpr uint32_t kMainBegin = 0x8000, kMainSegment = 512;
  static constexpr uint32_t kLoaderBegin = 0xFA00, kLoaderEnd = 0xFE00;
  static constexpr uint32_t kVectorSegment = 0xFE00;  // the top segment, holding the vectors

  enum class Region {
    None,     // not flash
    Info,     // information memory (the sensor's settings live here)
    Main,     // application code
    Loader,   // the loader's own code: never changed
    Top,      // the segment with the interrupt vectors: handled by the loader itself
  };

  Flash();

  static Region RegionOf(uint32_t address);

  uint8_t Read(uint32_t address) const { return address < kSize ? bytes_[address] : 0xFF; }

  // Erases the segment holding `address`; false (nothing changed) outside info and main memory.
  bool EraseSegment(uint32_t address);
  // Erases the whole top segment (only the loader does that, when it installs the vectors).
  void EraseTopSegment();
  // Programs one byte: the cell keeps only the bits that are 0 in both. No region check here.
  void Program(uint32_t address, uint8_t value);

  uint16_t ComputedCrc() const;
  uint16_t StoredCrc() const;
  bool CrcMatches() const { return ComputedCrc() == StoredCrc(); }

  // Fills the flash with a small, self-consistent application (CRC stored where it belongs).
  // `damaged` flips one code byte afterwards, so the stored CRC no longer matches.
  void InstallDefaultApplication(bool damaged);

  // Bytes that differ from the erased state, as TI-Text (16 bytes a line, "q" at the end).
  std::string ToTiText() const;

  // Whole-memory access for the state file.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Assign(const std::vector<uint8_t>& bytes);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace corvsim
