// The flash a firmware image may write on a device type: what the update erases before it writes
// (the information memory, the main flash segments that BSLEraseFlash walks) and the code part of
// the top segment, which the loader erases itself when it installs the vectors. Anything else is
// not erased (flash can only clear bits) or belongs to the loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceIdentity;

struct FlashRange {
  uint32_t first;
  uint32_t last;  // inclusive
};

// The writable ranges of the device the record describes, in address order.
std::vector<FlashRange> WritableFlashRanges(const DeviceIdentity& device);

// The range that holds `address`, or nullptr.
const FlashRange* RangeHolding(const std::vector<FlashRange>& ranges, uint32_t address);

// "01000-010BF, 08000-0F9FF, 0FE00-0FFDF" for messages.
std::string RangesText(const std::vector<FlashRange>& ranges);
