// Finding out whether a loader listens on the port, and connecting to it.
#include <cstring>
#include <memory>

#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/PortExchange.h"
#include "serial/Timing.h"

namespace {

constexpr uint32_t kHandshakeAnswerMax = 31;

// Sends one handshake character, waits `delayMs` and reads what came, zero-terminated. The loader
// answers at once and without a terminator, so the read follows a fixed pause.
int32_t Handshake(CorvBSLHost& host, const char* caller, char byte, uint32_t delayMs, char (&answer)[32]) {
  std::memset(answer, 0, sizeof answer);
  const ExchangeLog who{host.log, kLogError, "CorvBSL", caller};
  int32_t rc = DSSend(*host.port, &byte, 1, who);
  if (rc < 0) return rc;
  DelayMs(delayMs);
  uint32_t count = 0;
  rc = DSRead(*host.port, answer, kHandshakeAnswerMax, &count);
  if (rc < 0) return rc;
  answer[count < kHandshakeAnswerMax ? count : kHandshakeAnswerMax] = '\0';
  return static_cast<int32_t>(count);
}

// The answer of a connected loader to a frame it could not take, and nothing a loader check expects.
bool RefusedFrame(const char* answer) {
  return std::strchr(answer, '-') != nullptr && std::strchr(answer, '?') == nullptr &&
         std::strchr(answer, '$') == nullptr;
}

// A lent port only changes its rate for the loader.
int32_t SetLoaderRate(CorvBSLHost& host, uint32_t baud) {
  const int32_t rc = DSHostBaud(*host.port, baud);
  if (rc < 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLCheck received error while setting the baud rate (%d)", rc);
  }
  return rc;
}

// Without a lent port the host opens one of its own, which it closes again on BSLDisconnect.
int32_t OpenOwnPort(CorvBSLHost& host, const char* portName, uint32_t baud) {
  if (portName == nullptr || portName[0] == '\0') return corv::kErrMissingArgument;
  auto own = std::make_unique<CorvSerial>(host.log);
  const int32_t rc = DSOpen(*own, portName, baud);
  if (rc < 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLCheck received error while opening serial port (%d)", rc);
    return rc;
  }
  host.ownPort = std::move(own);
  host.port = host.ownPort.get();
  return rc;
}

}  // namespace

int32_t BSLCheck(CorvBSLHost& host, const char* portName, uint32_t baud) {
  const int32_t ready = host.HoldsPort() ? SetLoaderRate(host, baud) : OpenOwnPort(host, portName, baud);
  if (ready < 0) return ready;

  DelayMs(1000);
  char answer[32];
  int32_t rc = Handshake(host, "BSLCheck", '\r', 200, answer);
  if (rc < 0) return rc;
  if (RefusedFrame(answer)) {
    // A connected loader held part of a frame (its host was cut off mid-frame) and our carriage
    // return ended it; the loader now listens afresh, so ask once more.
    CORV_LOG(host.log, kLogProtocol, "CorvBSL", "BSLCheck heard a refused frame, asking again");
    rc = Handshake(host, "BSLCheck", '\r', 200, answer);
    if (rc < 0) return rc;
  }
  if (std::strchr(answer, '?') != nullptr) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLCheck found the CorvBSL already active");
    return corv::kErrLoaderActive;
  }
  if (std::strchr(answer, '$') != nullptr) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLCheck found the CorvBSL waiting for a connection");
    return corv::kErrLoaderWaiting;
  }
  CORV_LOG(host.log, kLogProtocol, "CorvBSL", "BSLCheck didn't get a response from the CorvBSL");
  return corv::kErrNoAnswer;
}

int32_t BSLAttach(CorvBSLHost& host) {
  int32_t result = corv::kErrNoAnswerAllTries;
  uint32_t attempt = 0;
  if (!host.PortOpen()) {
    result = corv::kErrNoAnswer;
  } else {
    const uint32_t tries = host.tries == 0 ? 1 : host.tries;
    char answer[32];
    for (attempt = 1; attempt <= tries; ++attempt) {
      int32_t rc = Handshake(host, "BSLAttach", '\r', 200, answer);
      if (rc < 0) {
        result = rc;
        break;
      }
      if (std::strstr(answer, "?\r") != nullptr) {
        result = corv::kErrLoaderActive;
        break;
      }
      rc = Handshake(host, "BSLAttach", 'P', 175, answer);
      if (rc < 0) {
        result = rc;
        break;
      }
      if (answer[0] == '#') {
        result = corv::kOk;
        break;
      }
      // An answer without '#' is a refused connect; silence keeps "no answer at all".
      if (rc > 0) result = corv::kErrLoaderConnect;
      if (attempt < tries) NoteRetry();
      DelayMs(175);
    }
  }
  if (result == corv::kOk) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLAttach successful (%d tries)", static_cast<int>(attempt));
  } else if (result == corv::kErrLoaderActive) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLAttach found the CorvBSL already active");
    result = corv::kOk;
  } else {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLAttach failed with error %d", result);
  }
  return result;
}
