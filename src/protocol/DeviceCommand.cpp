// One command to the communication device with its retries: the device ends its answers in the
// prompt, repeats nothing we send (an echo means a relay in between), and says "ERROR", "?" or
// "Unsupported" when it refuses.
#include <algorithm>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/ChannelDetail.h"
#include "serial/PortExchange.h"
#include "serial/Timing.h"

using namespace corv;
using namespace channel_detail;

namespace {

// Weighs an answer held in the channel: kOk, kErrEcho (the command came back) or kErrDeviceError.
int32_t WeighAnswer(AQUEL_Protocol& channel, const char* command) {
  const char* answer = channel.answer;
  if (std::strstr(answer, command) != nullptr) {
    CORV_LOG(channel.log, kLogError, Src(channel),
             "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
    return kErrEcho;
  }
  if (std::strstr(answer, "ERROR") != nullptr || std::strchr(answer, '?') != nullptr ||
      std::strstr(answer, "Unsupported") != nullptr) {
    return kErrDeviceError;
  }
  return kOk;
}

// Copies the channel's answer of `received` bytes to the caller's buffer (cut to its capacity) and
// returns the byte count, or kErrPromptOnly when the device answered with the prompt alone.
int32_t HandOverAnswer(AQUEL_Protocol& channel, const char* command, uint32_t received, char* buffer,
                       uint32_t* capacity) {
  if (buffer != nullptr && capacity != nullptr && *capacity > 0) {
    const uint32_t copied = std::min(received, *capacity - 1);
    std::memcpy(buffer, channel.answer, copied);
    buffer[copied] = '\0';
    *capacity = copied;
    if (copied < received) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceCommand got %d more bytes than expected (%s)",
               static_cast<int>(received - copied), command);
    }
  }
  if (std::strncmp(channel.answer, "\r\r>", 3) == 0) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceCommand: device returned empty answer");
    return kErrPromptOnly;
  }
  return static_cast<int32_t>(received);
}

}  // namespace

int32_t DeviceCommand(AQUEL_Protocol& channel, const char* command, char terminator,
                      uint32_t timeoutMs, char* buffer, uint32_t* capacity, uint32_t* elapsedMs) {
  const uint32_t start = TickMs();
  const uint32_t len = static_cast<uint32_t>(std::strlen(command));
  const uint32_t tries = std::max<uint32_t>(channel.tries, 1);
  const uint32_t waitMs = timeoutMs + static_cast<uint32_t>(channel.settings.extraTimeout);
  const ExchangeLog who{channel.log, kLogProtocol, Src(channel), "DeviceCommand"};
  int32_t result = kErrNoAnswerAllTries;
  uint32_t empty = 0;
  uint32_t received = 0;
  bool serialFailure = false;

  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) NoteRetry();
    channel.answer[0] = '\0';
    const int32_t r = DSExchange(channel.port, command, len, false, waitMs, terminator, channel.answer,
                                 kSerialBufferSize, &received, who);
    if (r < 0) {
      result = r;
      serialFailure = true;
      break;
    }
    if (received == 0) {
      ++empty;
      DelayMs(50);
      result = kErrNoAnswerAllTries;
      continue;
    }
    channel.answer[received] = '\0';
    result = WeighAnswer(channel, command);
    if (result != kErrDeviceError) break;
  }

  if (elapsedMs != nullptr) *elapsedMs = Since(start);
  if (!serialFailure && empty == tries) result = kErrNoAnswer;
  if (result < 0) {
    if (buffer != nullptr) buffer[0] = '\0';
    if (capacity != nullptr) *capacity = 0;
    return result;
  }
  return HandOverAnswer(channel, command, received, buffer, capacity);
}
