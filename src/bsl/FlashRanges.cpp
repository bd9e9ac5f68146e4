#include "bsl/FlashRanges.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/DeviceCatalogue.h"

namespace {

constexpr uint32_t kSegmentSize = 512;
constexpr uint32_t kReservedFirst = 0xFA00;  // the loader, then the top segment with the vectors
constexpr uint32_t kReservedLast = 0xFFFF;
constexpr uint32_t kAboveReserved = 0x10000;
constexpr uint32_t kTopCodeFirst = 0xFE00;
constexpr uint32_t kTopCodeLast = 0xFFDF;    // the vectors follow from 0xFFE0
constexpr uint32_t kMaxSegments = 0x10000;   // no flash has more; bounds a damaged layout

void Add(std::vector<FlashRange>& ranges, uint32_t first, uint32_t last) {
  if (last < first) return;
  if (!ranges.empty() && ranges.back().last + 1 >= first) {
    ranges.back().last = std::max(ranges.back().last, last);
    return;
  }
  ranges.push_back({first, last});
}

}  // namespace

std::vector<FlashRange> WritableFlashRanges(const DeviceIdentity& device) {
  std::vector<FlashRange> erased;
  if (device.infoSegments > 0 && device.infoSegmentSize > 0) {
    erased.push_back({device.infoStart, device.infoStart + device.infoSegments * device.infoSegmentSize - 1});
  }
  // The segments BSLEraseFlash erases: every 512 bytes from the start, jumping over the loader.
  uint32_t address = device.flashStart;
  for (uint32_t i = 0; i < kMaxSegments && address < device.flashEnd; ++i) {
    if (address >= kReservedFirst && address <= kReservedLast) break;  // it refuses such a start
    const uint32_t segmentFirst = address - address % kSegmentSize;
    erased.push_back({std::max(segmentFirst, device.flashStart), segmentFirst + kSegmentSize - 1});
    address += kSegmentSize;
    if (address >= kReservedFirst && address <= kReservedLast) address = kAboveReserved;
  }
  erased.push_back({kTopCodeFirst, kTopCodeLast});
  std::sort(erased.begin(), erased.end(),
            [](const FlashRange& a, const FlashRange& b) { return a.first < b.first; });
  std::vector<FlashRange> ranges;
  for (const FlashRange& range : erased) {
    // The loader's own flash is never written, whatever a segment end says.
    if (range.first < kReservedFirst && range.last >= kReservedFirst) {
      Add(ranges, range.first, kReservedFirst - 1);
    } else {
      Add(ranges, range.first, range.last);
    }
  }
  return ranges;
}

const FlashRange* RangeHolding(const std::vector<FlashRange>& ranges, uint32_t address) {
  for (const FlashRange& range : ranges) {
    if (address >= range.first && address <= range.last) return &range;
  }
  return nullptr;
}

std::string RangesText(const std::vector<FlashRange>& ranges) {
  std::string text;
  char part[32];
  for (const FlashRange& range : ranges) {
    std::snprintf(part, sizeof part, "%s%05X-%05X", text.empty() ? "" : ", ", range.first, range.last);
    text += part;
  }
  return text;
}
