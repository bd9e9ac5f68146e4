/*
 * Helpers the channel files share: the log source name, cut-to-fit text copies, elapsed ticks and
 * forgetting the device's identity.
 */
#include "protocol/ChannelDetail.h"

#include <algorithm>
#include <cstring>

#include "serial/Timing.h"

namespace channel_detail {

const char* Src(const AQUEL_Protocol& ch) {
  return ch.port.portName.empty() ? "CorvSerial" : ch.port.portName.c_str();
}

void CopyText(char* dest, size_t destSize, const char* src) {
  const size_t n = std::min(std::strlen(src), destSize - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Unsigned subtraction still gives the right span when the tick counter wraps between start and
// now.
uint32_t Since(uint32_t start) { return TickMs() - start; }

void ClearIdentity(AQUEL_Protocol& ch) {
  ch.identity = ChannelIdentity{};
  ch.resets = 0;
}

}  // namespace channel_detail
