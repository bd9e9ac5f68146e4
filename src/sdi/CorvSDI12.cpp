// The SDI-12 bridge record and the one command exchange every sensor operation is built on: the
// wake character, the answer wait, and the recovery that nudges the bridge when nothing comes. An
// answer is only taken from what came after its own command was written, in the shape its command
// asks for.
#include "sdi/CorvSDI12.h"

#include <algorithm>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/SDIAnswerMatch.h"
#include "sdi/SDIDetail.h"
#include "serial/CorvSerial.h"
#include "serial/PortExchange.h"
#include "serial/Timing.h"

using namespace corv;
using sdi_detail::kAnswerCapacity;
using sdi_detail::kSource;
using sdi_detail::AnswerShape;
using sdi_detail::EchoLength;
using sdi_detail::FitsShape;
using sdi_detail::IsBare;
using sdi_detail::ShapeFor;

namespace {

constexpr char kWake = '|';
constexpr uint32_t kWakeSettleMs = 175;
constexpr uint32_t kRecoveryGapMs = 30;
constexpr uint32_t kRecoveryWaitMs = 500;

// The log lines of the bridge's failing port steps.
ExchangeLog Who(const CorvSDI12& sdi) { return ExchangeLog{sdi.log, kLogProtocol, kSource, "SDISendCommand"}; }

// Writes one character that nudges the bridge (no purge: what is on its way may be an answer).
int32_t WriteChar(CorvSDI12& sdi, CorvSerial& port, char c) {
  uint32_t written = 0;
  const int32_t w = DSWrite(port, &c, 1, &written);
  if (w < 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand got unexpected response (%d) from DCommWrite", w);
  }
  return w;
}

// What the bridge brought so far in one wait, split into lines at carriage returns.
struct Lines {
  char text[2 * kAnswerCapacity + 2];
  size_t held = 0;

  void Append(const char* bytes, size_t n) {
    n = std::min(n, sizeof text - 1 - held);
    std::memcpy(text + held, bytes, n);
    held += n;
    text[held] = '\0';
  }
  void Drop(size_t n) {
    std::memmove(text, text + n, held - n);
    held -= n;
    text[held] = '\0';
  }
  // Sensors end their answers with carriage return and line feed, but a wait ends at the carriage
  // return: a line feed left over from an earlier answer would stand where the address belongs.
  void DropLeadingLineFeeds() {
    size_t n = 0;
    while (n < held && text[n] == '\n') ++n;
    Drop(n);
  }
};

// Keeps `n` characters of `text` as the answer of the exchange.
uint32_t KeepAnswer(CorvSDI12& sdi, const char* text, size_t n) {
  n = std::min<size_t>(n, kAnswerCapacity);
  std::memcpy(sdi.answer, text, n);
  sdi.answer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// Waits up to `timeoutMs` for an answer line that `take` accepts (it sees the line without the
// relay's repetition of `command` and without carriage return and line feed). Lines it refuses are
// logged and dropped. Returns the taken line's byte count, kept in sdi.answer with its line end;
// 0 when none came, with what arrived without its carriage return kept as it is (a full answer
// buffer without one is handed back at once, as the driver cuts it); or a negative serial code.
template <typename Take>
int32_t AwaitLine(CorvSDI12& sdi, CorvSerial& port, const char* command, uint32_t timeoutMs, Take take) {
  Lines lines;
  sdi.answer[0] = '\0';
  const uint32_t start = TickMs();
  for (;;) {
    const uint32_t elapsed = TickMs() - start;
    const uint32_t left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
    char chunk[kAnswerCapacity];
    uint32_t got = 0;
    const int32_t r = DSCollect(port, left, '\r', chunk, sizeof chunk, &got, Who(sdi));
    if (r < 0) return r;
    const bool timedOut = r == 0;
    lines.Append(chunk, got);
    for (;;) {
      lines.DropLeadingLineFeeds();
      const char* cr = static_cast<const char*>(std::memchr(lines.text, '\r', lines.held));
      if (cr == nullptr) break;
      size_t end = static_cast<size_t>(cr - lines.text) + 1;
      if (end < lines.held && lines.text[end] == '\n') ++end;
      const size_t length = static_cast<size_t>(cr - lines.text);
      const size_t echo = EchoLength(lines.text, length, command);
      if (take(lines.text + echo, length - echo)) {
        return static_cast<int32_t>(KeepAnswer(sdi, lines.text + echo, end - echo));
      }
      if (length > echo) {
        CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand ignored \"%.*s\" (no answer to \"%s\")",
                 static_cast<int>(length - echo), lines.text + echo, command);
      }
      lines.Drop(end);
    }
    if (lines.held >= kAnswerCapacity || ((timedOut || left == 0) && TickMs() - start >= timeoutMs)) break;
  }
  const size_t echo = EchoLength(lines.text, lines.held, command);
  return static_cast<int32_t>(KeepAnswer(sdi, lines.text + echo, lines.held - echo));
}

// Nudges the bridge: three wake characters, then the address query. Returns the byte count of what
// came back (positive: the bridge is alive), 0 when nothing did, or a negative serial code.
// `owed` is set when the query's own answer (the address alone) has not come yet, and an answer
// that came instead is counted in sdi.lateAnswers.
int32_t Recover(CorvSDI12& sdi, CorvSerial& port, bool* owed) {
  for (int i = 0; i < 3; ++i) {
    const int32_t w = WriteChar(sdi, port, kWake);
    if (w < 0) return w;
    DelayMs(kRecoveryGapMs);
  }
  // Stale bytes only; a dead port shows as no answer below.
  const int32_t r = DSSend(port, "?!", 2, Who(sdi));
  if (r < 0) return r;
  bool heard = false;
  const int32_t got = AwaitLine(sdi, port, "?!", kRecoveryWaitMs, [&](const char* line, size_t length) {
    heard = true;
    if (IsBare(line, length)) return true;
    ++sdi.lateAnswers;  // the sensor answered an earlier command only now
    return false;
  });
  if (got < 0) return got;
  *owed = got == 0 || !IsBare(sdi.answer, std::strcspn(sdi.answer, "\r\n"));
  if (heard && got == 0) return 1;
  return got;
}

// One attempt: the wake character when due, the command, and the line that answers it. Returns
// the answer's byte count (kept in sdi.answer), 0 when none came, or a negative serial code.
int32_t SendOnce(CorvSDI12& sdi, CorvSerial& port, const char* command, AnswerShape shape, bool wake,
                 bool* recoveryOwed) {
  if (wake) {
    const int32_t w = WriteChar(sdi, port, kWake);
    if (w < 0) return w;
    DelayMs(kWakeSettleMs);
  }
  // Whatever is still on its way belongs to earlier commands or attempts, never to this one; a
  // dead port shows as no answer below.
  sdi.answer[0] = '\0';
  const int32_t r = DSSend(port, command, static_cast<uint32_t>(std::strlen(command)), Who(sdi));
  if (r < 0) return r;
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand sent \"%s\"", command);
  return AwaitLine(sdi, port, command, sdi.timeoutMs, [&](const char* line, size_t length) {
    if (*recoveryOwed && shape != AnswerShape::AddressOnly && IsBare(line, length)) {
      *recoveryOwed = false;  // the recovery's own answer, behind the late one it heard
      return false;
    }
    if (shape == AnswerShape::Data && IsBare(line, length)) ++sdi.bareAnswers;
    return FitsShape(line, length, shape);
  });
}

// Copies the answer of `count` bytes to the caller's buffer, cut to its capacity.
int32_t HandOver(CorvSDI12& sdi, const char* command, uint32_t count, char* buffer, uint32_t* capacity) {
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

}  // namespace

CorvSDI12::CorvSDI12(CorvLog* logPtr, CorvSerial* portPtr) : log(logPtr), port(portPtr) {}

int32_t SDISendCommand(CorvSDI12& sdi, const char* command, char* buffer, uint32_t* capacity,
                       uint32_t* elapsedMs) {
  const uint32_t start = TickMs();
  int32_t outcome = kOk;
  bool wake = true;
  uint32_t count = 0;
  sdi.lateAnswers = 0;
  sdi.bareAnswers = 0;

  if (sdi.port == nullptr || command == nullptr) {
    outcome = sdi.port == nullptr ? kErrNoAnswer : kErrMissingArgument;
  }
  const AnswerShape shape = ShapeFor(command);
  bool recoveryOwed = false;  // a recovery's "?!" answer may still come, and looks like a bare answer
  // At least one attempt: without one the caller would get the previous command's answer.
  const uint32_t tries = std::max<uint32_t>(sdi.tries, 1);
  for (uint32_t attempt = 0; sdi.port != nullptr && command != nullptr && attempt < tries; ++attempt) {
    if (attempt > 0) NoteRetry();
    const int32_t r = SendOnce(sdi, *sdi.port, command, shape, wake, &recoveryOwed);
    if (r < 0) {
      outcome = r;
      count = 0;
      break;
    }
    count = static_cast<uint32_t>(r);
    if (count > 0) {
      CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand recieved \"%s\"", sdi.answer);
      outcome = kOk;
      break;
    }
    if (attempt == 1) outcome = kErrNoAnswerAllTries;
    const int32_t rec = Recover(sdi, *sdi.port, &recoveryOwed);
    // The recovery's answer is no answer to the command.
    sdi.answer[0] = '\0';
    if (rec <= 0) {
      outcome = rec < 0 ? rec : kErrNoAnswer;
      break;
    }
    // The bridge is alive: the next attempt goes without (or again with) the wake character.
    wake = !wake;
  }
  if (elapsedMs != nullptr) *elapsedMs = TickMs() - start;

  if (outcome < 0) {
    if (buffer != nullptr) buffer[0] = '\0';
    if (capacity != nullptr) *capacity = 0;
    return outcome;
  }
  return HandOver(sdi, command, count, buffer, capacity);
}
