// Starting the sensor's bootstrap loader and asking the sensor to check its new firmware.
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SDIDetail.h"
#include "serial/CorvSerial.h"
#include "serial/Timing.h"

using namespace corv;
using namespace sdi_detail;

namespace {
constexpr uint32_t kDefaultTries = 5;
constexpr uint32_t kDefaultTimeoutMs = 2000;
constexpr uint32_t kLoaderCommandTimeoutMs = 1000;
constexpr uint32_t kModeSettleMs = 100;
}  // namespace

int32_t SDIInvokeCorvBSL(CorvSDI12& sdi) {
  // The sensor jumps to its loader instead of answering, so one short try is all it gets.
  sdi.tries = 1;
  sdi.timeoutMs = kLoaderCommandTimeoutMs;
  char text[kAnswerCapacity + 1];
  uint32_t cap = sizeof text;
  // A sensor that starts its loader does not answer; only a "No BSL" answer counts.
  (void)SDISendCommand(sdi, "?B!", text, &cap, nullptr);
  sdi.tries = kDefaultTries;
  sdi.timeoutMs = kDefaultTimeoutMs;

  if (std::strstr(text, "No BSL") != nullptr) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIInvokeCorvBSL: sensor reported a missing CorvBSL");
    return kErrNoLoader;
  }
  if (sdi.port != nullptr) {
    uint32_t written = 0;
    // A lost mode character shows when the loader host attaches.
    (void)DSWrite(*sdi.port, "]", 1, &written);
    DelayMs(kModeSettleMs);
    // A lost mode character shows when the loader host attaches.
    (void)DSWrite(*sdi.port, "P", 1, &written);
    DelayMs(kModeSettleMs);
  }
  return kOk;
}

int32_t SDICheckBinary(CorvSDI12& sdi) {
  char text[kAnswerCapacity + 1];
  const int32_t r = AskSensor(sdi, "?post!", text, "SDICheckBinary");
  if (r < 0) return r;
  if (std::strstr(text, "Code Good") != nullptr) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDICheckBinary found good firmware");
    return kOk;
  }
  if (std::strstr(text, "Code Corrupt") != nullptr) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDICheckBinary found corrupt firmware");
    return kErrCodeCorrupt;
  }
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDICheckBinary unable to check firmware");
  return kErrRefused;
}
