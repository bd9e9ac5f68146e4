// The SDI-12 bridge record and the one command exchange every sensor operation is built on: the
// wake character, the answer wait, and the recovery that nudges the bridge when nothing comes.
#include "sdi/CorvSDI12.h"

#include <algorithm>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/SDIDetail.h"
#include "serial/CorvSerial.h"
#include "serial/Timing.h"

using namespace corv;
using sdi_detail::kAnswerCapacity;
using sdi_detail::kSource;

namespace {

constexpr char kWake = '|';
constexpr uint32_t kWakeSettleMs = 175;
constexpr uint32_t kRecoveryGapMs = 30;
constexpr uint32_t kRecoveryWaitMs = 500;

int32_t WriteChar(CorvSerial& port, char c) {
  uint32_t written = 0;
  return DSWrite(port, &c, 1, &written);
}

// Sensors end their answers with carriage return and line feed, but the wait ends at the carriage
// return: a line feed left over from the previous answer (none is purged after a recovery) would
// otherwise stand where the address belongs. Returns the remaining byte count.
uint32_t DropLeadingLineFeeds(char* answer, uint32_t count) {
  uint32_t skip = 0;
  while (skip < count && answer[skip] == '\n') ++skip;
  if (skip > 0) std::memmove(answer, answer + skip, count - skip);
  return count - skip;
}

// Nudges the bridge: three wake characters, then the address query. Returns the number of bytes
// of its answer (left in sdi.answer), or a negative serial code.
int32_t Recover(CorvSDI12& sdi, CorvSerial& port) {
  for (int i = 0; i < 3; ++i) {
    const int32_t w = WriteChar(port, kWake);
    if (w < 0) return w;
    DelayMs(kRecoveryGapMs);
  }
  // Stale bytes only; a dead port shows as no answer below.
  (void)DSPurge(port, 1);
  sdi.answer[0] = '\0';
  uint32_t written = 0;
  int32_t r = DSWrite(port, "?!", 2, &written);
  if (r < 0) return r;
  r = DSWait(port, kRecoveryWaitMs, '\r');
  if (r < 0) return r;
  uint32_t count = 0;
  r = DSRead(port, sdi.answer, kAnswerCapacity, &count);
  if (r < 0) return r;
  sdi.answer[count] = '\0';
  return static_cast<int32_t>(count);
}

}  // namespace

CorvSDI12::CorvSDI12(CorvLog* logPtr, CorvSerial* portPtr) : log(logPtr), port(portPtr) {}

int32_t SDISendCommand(CorvSDI12& sdi, const char* command, char* buffer, uint32_t* capacity,
                       uint32_t* elapsedMs) {
  const uint32_t start = TickMs();
  int32_t outcome = kOk;
  bool wake = true;
  uint32_t count = 0;

  if (sdi.port == nullptr || command == nullptr) {
    outcome = sdi.port == nullptr ? kErrNoAnswer : kErrMissingArgument;
  }
  // At least one attempt: without one the caller would get the previous command's answer.
  const uint32_t tries = std::max<uint32_t>(sdi.tries, 1);
  for (uint32_t attempt = 0; sdi.port != nullptr && command != nullptr && attempt < tries; ++attempt) {
    CorvSerial& port = *sdi.port;
    uint32_t written = 0;
    if (attempt > 0) NoteRetry();
    if (wake) {
      int32_t w = WriteChar(port, kWake);
      if (w < 0) {
        CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand got unexpected response (%d) from DCommWrite", w);
        outcome = w;
        break;
      }
      DelayMs(kWakeSettleMs);
      // Stale bytes only; a dead port shows as no answer below.
      (void)DSPurge(port, 1);
      sdi.answer[0] = '\0';
    }
    int32_t r = DSWrite(port, command, static_cast<uint32_t>(std::strlen(command)), &written);
    if (r < 0) {
      CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand got unexpected response (%d) from DCommWrite", r);
      outcome = r;
      break;
    }
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand sent \"%s\"", command);
    r = DSWait(port, sdi.timeoutMs, '\r');
    if (r < 0) {
      CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand got unexpected response (%d) from DCommWait", r);
      outcome = r;
      break;
    }
    count = 0;
    r = DSRead(port, sdi.answer, kAnswerCapacity, &count);
    if (r < 0) {
      CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand got unexpected response (%d) from DCommRead", r);
      outcome = r;
      break;
    }
    count = DropLeadingLineFeeds(sdi.answer, count);
    if (count > 0) {
      sdi.answer[count] = '\0';
      CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand recieved \"%s\"", sdi.answer);
      outcome = kOk;
      break;
    }
    if (attempt == 1) outcome = kErrNoAnswerAllTries;
    const int32_t rec = Recover(sdi, port);
    if (rec <= 0) {
      outcome = rec < 0 ? rec : kErrNoAnswer;
      count = 0;
      break;
    }
    // The bridge is alive: the next attempt goes without (or again with) the wake character.
    count = static_cast<uint32_t>(rec);
    wake = !wake;
  }
  if (elapsedMs != nullptr) *elapsedMs = TickMs() - start;

  if (outcome < 0) {
    if (buffer != nullptr) buffer[0] = '\0';
    if (capacity != nullptr) *capacity = 0;
    return outcome;
  }
  if (buffer == nullptr || capacity == nullptr || *capacity == 0) return static_cast<int32_t>(count);

  const uint32_t copied = std::min<uint32_t>(static_cast<uint32_t>(std::strlen(sdi.answer)), *capacity - 1);
  std::memcpy(buffer, sdi.answer, copied);
  buffer[copied] = '\0';
  *capacity = copied;
  if (copied < count) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "DeviceCommand got %d more bytes than expected (%s)",
             static_cast<int>(count - copied), command);
  }
  return static_cast<int32_t>(count);
}
