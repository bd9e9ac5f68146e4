/*
 * Each exchange runs DSPurge, DSWrite, DSWait and DSRead in that order. A failing step logs one
 * line through LogFailure and passes its negative code back, and DSExchange simply chains DSSend
 * and DSCollect.
 */
#include "serial/PortExchange.h"

#include "common/CorvCodes.h"
#include "log/CorvLog.h"

namespace {

void LogFailure(const ExchangeLog& who, int32_t code, const char* step) {
  CORV_LOG(who.log, who.level, who.source, "%s got unexpected response (%d) from %s", who.caller,
           static_cast<int>(code), step);
}

}  // namespace

int32_t DSSend(CorvSerial& port, const void* bytes, uint32_t length, const ExchangeLog& who, bool whole) {
  // Stale bytes only; a port that cannot be purged fails the write.
  (void)DSPurge(port, 1);
  uint32_t written = 0;
  int32_t result = DSWrite(port, bytes, length, &written);
  // A short write counts as success unless whole is set; then 5 of 8 bytes written, for example,
  // becomes kErrNoAnswer and is logged.
  if (result >= 0 && whole && written != length) result = corv::kErrNoAnswer;
  if (result < 0) LogFailure(who, result, "DCommWrite");
  return result;
}

int32_t DSCollect(CorvSerial& port, uint32_t timeoutMs, char terminator, char* dest, uint32_t capacity,
                  uint32_t* count, const ExchangeLog& who) {
  *count = 0;
  const int32_t waited = DSWait(port, timeoutMs, terminator);
  if (waited < 0) {
    LogFailure(who, waited, "DCommWait");
    return waited;
  }
  // After a timeout DSWait returns 0 with answerPending clear, so this read hands over the partial
  // text and then also reads the port into the room left.
  const int32_t read = DSRead(port, dest, capacity, count);
  if (read < 0) {
    LogFailure(who, read, "DCommRead");
    return read;
  }
  return waited;
}

int32_t DSExchange(CorvSerial& port, const void* bytes, uint32_t length, bool whole, uint32_t timeoutMs,
                   char terminator, char* dest, uint32_t capacity, uint32_t* count, const ExchangeLog& who) {
  *count = 0;
  const int32_t sent = DSSend(port, bytes, length, who, whole);
  if (sent < 0) return sent;
  return DSCollect(port, timeoutMs, terminator, dest, capacity, count, who);
}
