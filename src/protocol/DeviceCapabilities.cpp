// What each family of communication device can do with its firmware, and the family names the
// devices report.
#include <cstring>

#include "protocol/ChannelDetail.h"

namespace channel_detail {

// Family 2 depends only on the firmware flag, families 3, 4 and 6 gain bits as the version number
// rises, and families without a case get the default mask.
uint32_t CapabilityMask(uint8_t family, bool newFirmware, int32_t fw) {
  switch (family) {
    case 2: return newFirmware ? 0x371Fu : 0x331Cu;
    case 3: {
      // The thresholds add up: version 118 gets the bits for 118, 114, 112, 108 and 105, but not
      // those for 119 or 200.
      uint32_t m = fw >= 202 ? 0x4007737u : 0x7737u;
      if (fw >= 200) m |= 0x1000000u;
      if (fw >= 119) m |= 0x200000u;
      if (fw >= 118) m |= 0xC00000u;
      if (fw >= 114) m |= 0x70000u;
      if (fw >= 112) m |= 0x8800u;
      if (fw >= 108) m |= 0x40u;
      if (fw >= 105) m |= 0x80u;
      return m;
    }
    case 4: {
      uint32_t m = fw >= 109 ? 0x24503u : 0x4503u;
      if (fw >= 105) m |= 0x80u;
      return m;
    }
    case 6: return fw >= 204 ? 0x474BEu : 0x74BEu;
    case 8: return 0x3007u;
    case 9: return 0x10026u;
    case 10: return 0x1D3083u;
    case 11: return 0x5E3FFF7u;
    case 12: return 0x7C3F6F7u;
    default: return 0x1005u;
  }
}

// Names must match whole and case-sensitively, so "TQ3B" never gets the "TQ3" code; an unknown
// name gives 0.
uint8_t FamilyCode(const char* upperName) {
  static const struct {
    const char* name;
    uint8_t code;
  } kFamilies[] = {{"TQ3", 2}, {"TQ3B", 6}, {"TQ30", 3}, {"RC", 4},         {"SX", 5},  {"NTB", 8},
                   {"AQUEL_CAL", 9}, {"JD", 10}, {"WK7", 11}, {"QRL", 12}};
  for (const auto& f : kFamilies) {
    if (std::strcmp(upperName, f.name) == 0) return f.code;
  }
  return 0;
}

// Must run again whenever family, firmware flag or version change, as the old-Tq3 path of the
// version query does.
void SetCapabilities(AQUEL_Protocol& ch) {
  ch.identity.capabilityMask =
      CapabilityMask(ch.identity.family, ch.identity.newFirmware, ch.identity.versionNumber);
}

}  // namespace channel_detail
