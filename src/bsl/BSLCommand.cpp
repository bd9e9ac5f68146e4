// Loader command framing and the single exchange of one command with its answer.
#include <cstdio>
#include <cstring>

#include "bsl/BSLAnswer.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/PortExchange.h"
#include "serial/Timing.h"

namespace {

// A frame carries at most 128 values; with four-digit fields that needs 1 + 128*4 + 6 = 519
// characters, which fits the 544-character buffer.
constexpr uint32_t kMaxValues = 128;
// 512 data characters make a frame of 1 + 512 + 6 = 519 characters, which also fits the buffer.
constexpr uint32_t kMaxData = 512;
constexpr uint32_t kAnswerWaitMs = 1000;
// Exchange writes a terminator at answer[count] with count up to 20, so every caller's answer
// buffer must hold at least 21 characters.
constexpr uint32_t kAnswerMax = 20;

// Letter, fields, '.', four hex digits of the checksum and CR; the checksum adds the letter, every
// field character and the '.' as signed bytes, modulo 65535.
uint32_t FinishFrame(char* frame, size_t used) {
  int64_t sum = 0;
  for (size_t i = 0; i < used; ++i) sum += static_cast<int8_t>(frame[i]);
  sum += '.';
  // Adding 65535 before the second modulo turns a negative remainder into 0..65534. A bare "X"
  // sums 88 + 46 = 134 and gives the frame "X.0086\r" of length 7.
  const uint32_t checksum = static_cast<uint32_t>(((sum % 65535) + 65535) % 65535);
  // Writes six characters and a zero, so `used` must leave seven free characters; the returned
  // length leaves out the zero.
  std::snprintf(frame + used, kBSLBufferSize - used, "%c%04X\r", '.', checksum);
  return static_cast<uint32_t>(used + 6);
}

enum class AnswerKind { Values, Data };

// The loader's answer rules, in their order.
bool Accepted(const char* answer, AnswerKind kind) {
  const auto first = static_cast<unsigned char>(answer[0]);
  // A '+' in the first or second place accepts either kind of command; the `first != 0` test keeps
  // answer[1] from being read past an empty answer.
  if (first == '+' || (first != 0 && answer[1] == '+')) return true;
  if (kind == AnswerKind::Values) {
    // A value answer is refused by '-', '?' or "ERROR" anywhere in it; apart from these, only 'e'
    // or ';' accept it.
    if (first == '-' || first == '?' || std::strstr(answer, "ERROR") != nullptr) return false;
    return first == 'e' || first == ';';
  }
  if (first == '?' || first == '-' || first == '\r') return false;
  return first == 'e' || first == 0xC3 || first == 0xF0;
}

// Sends host.commandFrame and waits up to a second for `terminator`. It returns the answer's
// character count (at least 1) when the answer is accepted, and a negative code otherwise.
// `elapsedMs` is set on every return through `finish`.
int32_t Exchange(CorvBSLHost& host, uint32_t frameLength, char terminator, char* answer,
                 uint32_t* elapsedMs, AnswerKind kind) {
  const uint32_t start = TickMs();
  auto finish = [&](int32_t result) {
    if (elapsedMs != nullptr) *elapsedMs = TickMs() - start;
    return result;
  };
  // Leaves an empty answer behind each early return.
  answer[0] = '\0';
  if (!host.PortOpen()) return finish(corv::kErrNoAnswer);

  const ExchangeLog who{host.log, kLogError, "CorvBSL", "BSLCommand"};
  uint32_t count = 0;
  const int32_t rc = DSExchange(*host.port, host.commandFrame, frameLength, true, kAnswerWaitMs, terminator,
                                answer, kAnswerMax, &count, who);
  if (rc < 0) return finish(rc);
  const bool terminatorSeen = rc > 0;
  // Clamping keeps the terminator inside the 21 characters every caller provides.
  if (count > kAnswerMax) count = kAnswerMax;
  answer[count] = '\0';
  if (count == 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLCommand got unexpected response (%d) from DCommWait", 0);
    return finish(corv::kErrNoAnswer);
  }
  if (Accepted(answer, kind)) return finish(static_cast<int32_t>(count));
  if (!terminatorSeen) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLCommand got unexpected response (%d) from DCommWait", 0);
  }
  // A refusal returns kErrRefused whether or not the terminator came; it is only logged when the
  // terminator was missing.
  return finish(corv::kErrRefused);
}

}  // namespace

bool BSLAnswerAccepted(const char* answer, bool dataFrame) {
  return Accepted(answer, dataFrame ? AnswerKind::Data : AnswerKind::Values);
}

int32_t BSLCommand(CorvBSLHost& host, char letter, const uint32_t* values, uint32_t count,
                   char terminator, char* answer, uint32_t* elapsedMs, bool fiveDigit) {
  if (elapsedMs != nullptr) *elapsedMs = 0;
  if (answer == nullptr) return corv::kErrMissingArgument;
  if (count > 0 && values == nullptr) return corv::kErrMissingArgument;
  // The buffer test caps five-digit frames below kMaxValues: 107 values need 1 + 535 + 6 = 542
  // characters, and 108 would need 547.
  const uint32_t width = fiveDigit ? 5 : 4;
  const uint32_t limit = fiveDigit ? 0xFFFFFu : 0xFFFFu;
  // Everything must fit the frame: a value wider than its field would shift every later field.
  if (count > kMaxValues || 1 + count * width + 6 >= kBSLBufferSize) return corv::kErrOutOfRange;
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i] > limit) return corv::kErrOutOfRange;
  }
  size_t used = 0;
  host.commandFrame[used++] = letter;
  for (uint32_t i = 0; i < count; ++i) {
    // Each value becomes a fixed-width uppercase hex field, so 0xFA00 is "FA00" or "0FA00". Each
    // field's zero is overwritten by the next field.
    std::snprintf(host.commandFrame + used, kBSLBufferSize - used, fiveDigit ? "%05X" : "%04X", values[i]);
    used += width;
  }
  const uint32_t frameLength = FinishFrame(host.commandFrame, used);
  return Exchange(host, frameLength, terminator, answer, elapsedMs, AnswerKind::Values);
}

int32_t BSLCommand(CorvBSLHost& host, char letter, const char* data, uint32_t length,
                   char terminator, char* answer, uint32_t* elapsedMs) {
  if (elapsedMs != nullptr) *elapsedMs = 0;
  if (answer == nullptr) return corv::kErrMissingArgument;
  if (length > kMaxData) return corv::kErrOutOfRange;
  // Only 'g' may go without data.
  if ((data == nullptr || length == 0) && letter != 'g') return corv::kErrMissingArgument;
  // A null `data` with 'g' forces the length to zero, so memcpy is never handed a null source.
  if (data == nullptr) length = 0;
  size_t used = 0;
  host.commandFrame[used++] = letter;
  if (length > 0) std::memcpy(host.commandFrame + used, data, length);
  used += length;
  const uint32_t frameLength = FinishFrame(host.commandFrame, used);
  return Exchange(host, frameLength, terminator, answer, elapsedMs, AnswerKind::Data);
}
