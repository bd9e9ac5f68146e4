// Asking the sensor, answer parsing and the confirmed-set loop shared by the bridge's sensor operations.
#include "sdi/SDIDetail.h"

#include <cctype>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/CorvSDI12.h"
#include "serial/CorvSerial.h"
#include "serial/PortExchange.h"
#include "serial/Timing.h"

namespace sdi_detail {

const char* AnswerData(const char* answer) {
  if (answer[0] == '\0') return answer;
  const char* p = answer + 1;
  if (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)) && *p != '\r' && *p != '\n') ++p;
  return p;
}

void CopyToCr(char* dest, size_t destSize, const char* src) {
  size_t n = 0;
  while (src[n] != '\0' && src[n] != '\r' && n + 1 < destSize) {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = '\0';
}

char Printable(int c) { return (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?'; }

int32_t AskSensor(CorvSDI12& sdi, const char* command, char* text, const char* caller, const char* what) {
  uint32_t cap = kAnswerCapacity + 1;
  const int32_t r = SDISendCommand(sdi, command, text, &cap, nullptr);
  if (r < 0 && what != nullptr) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "%s recieved error %i looking for %s", caller, r, what);
  } else if (r < 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "%s recieved error %i", caller, r);
  }
  return r;
}

int32_t SetWithRetries(CorvSDI12& sdi, const char* command, int32_t* lastSend) {
  int32_t outcome = corv::kNothing;
  int32_t r = 0;
  const uint32_t tries = sdi.tries > 0 ? sdi.tries : 1;  // an unsent command is never a success
  for (uint32_t i = 0; i < tries; ++i) {
    char text[kAnswerCapacity + 1];
    uint32_t cap = sizeof text;
    if (i > 0) NoteRetry();
    r = SDISendCommand(sdi, command, text, &cap, nullptr);
    if (r > 0 && std::strstr(text, "OK") != nullptr) {
      outcome = corv::kOk;
      break;
    }
    if (std::strstr(text, "ERROR") != nullptr) outcome = corv::kErrDeviceError;
    if (outcome == corv::kNothing) outcome = corv::kErrNoAnswerAllTries;
  }
  if (r < 0) outcome = r;
  if (lastSend != nullptr) *lastSend = r;
  return outcome;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsValue(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

int ReplaceMinusOneValues(char* answer) {
  int replaced = 0;
  if (answer[0] == '\0') return 0;
  // Position 0 is the address; a value starts right after it or after a blank.
  for (size_t i = 1; answer[i] != '\0' && answer[i + 1] != '\0'; ++i) {
    if (answer[i] != '-' || answer[i + 1] != '1') continue;
    if (i != 1 && !IsBlank(answer[i - 1])) continue;
    if (!EndsValue(answer[i + 2])) continue;
    answer[i] = '+';
    answer[i + 1] = '0';
    ++replaced;
  }
  return replaced;
}

namespace {

// How long the line must stay quiet after a setting was read before the next command goes out, and
// how long it is waited for at most.
constexpr uint32_t kQuietMs = 300;
constexpr uint32_t kSettleLimitMs = 3000;

// Lets what the sensor still sends (a repeated answer, a late copy) arrive and drops it, so it cannot
// stand in for the next command's answer.
void SettleLine(CorvSDI12& sdi) {
  if (sdi.port == nullptr) return;
  const uint32_t start = TickMs();
  while (TickMs() - start < kSettleLimitMs) {
    char dropped[kAnswerCapacity];
    uint32_t got = 0;
    const ExchangeLog who{sdi.log, kLogProtocol, kSource, "SDISendCommand"};
    if (DSCollect(*sdi.port, kQuietMs, '\r', dropped, sizeof dropped, &got, who) < 0 || got == 0) return;
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISendCommand dropped %d late bytes", static_cast<int>(got));
  }
}


}  // namespace

// How often a setting is asked for at most until two answers in a row agree.
constexpr int kAgreeAsks = 4;

// Asks for a setting until two answers in a row are the same. An answer that another command's
// late or repeated answer stood in for does not repeat itself, so a setting is only taken when the
// sensor said it twice. Returns the last send's result, or -30 when the answers never agreed.
int32_t AskAgreed(CorvSDI12& sdi, const char* command, char* text, const char* caller, const char* what) {
  char previous[kAnswerCapacity + 1] = {};
  for (int i = 0; i < kAgreeAsks; ++i) {
    const int32_t r = AskSensor(sdi, command, text, caller, what);
    if (r < 0) return r;
    const size_t length = std::strcspn(text, "\r\n");
    if (i > 0 && std::strcspn(previous, "\r\n") == length && std::strncmp(previous, text, length) == 0) {
      SettleLine(sdi);
      return r;
    }
    std::memcpy(previous, text, kAnswerCapacity + 1);
  }
  CORV_LOG(sdi.log, kLogProtocol, kSource, "%s got %d different answers to %s", caller, kAgreeAsks, command);
  return corv::kErrNotRecognised;
}

}  // namespace sdi_detail
