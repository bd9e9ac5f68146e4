// Logging in to the communication device: the host starts at 9600 baud, asks the device's version,
// and moves both ends to the connect record's rate when the device can change its rate.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/ChannelDetail.h"
#include "serial/Timing.h"

using namespace corv;
using namespace channel_detail;

namespace {

constexpr uint32_t kBaudTimeoutMs = 1100;

// The device's code for a rate; an unknown rate is logged and becomes 9600 (code 0).
int BaudCode(AQUEL_Protocol& channel, uint32_t* baud) {
  switch (*baud) {
    case 9600: return 0;
    case 19200: return 1;
    case 38400: return 2;
    case 57600: return 3;
    case 115200: return 4;
    case 230400: return 5;
    case 460800: return 6;
    default:
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand: unsupported baud rate %d, using 9600",
               static_cast<int>(*baud));
      *baud = 9600;
      return 0;
  }
}

// Weighs the device's text answer to "set -baud": "OK", the bare prompt (asked again), or else.
// Returns kOk, kErrNotRecognised, and whether to ask again in `again`.
int32_t WeighBaudAnswer(AQUEL_Protocol& channel, const char* text, uint32_t baud, uint32_t start, bool* again) {
  *again = false;
  if (std::strstr(text, "OK") != nullptr) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand set device baud rate to %d (%d ms)",
             static_cast<int>(baud), static_cast<int>(Since(start)));
    return kOk;
  }
  if (OnlyPrompt(text)) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel),
             "SetBaudCommand failed (heard prompt): trying again (%d ms)", static_cast<int>(Since(start)));
    *again = true;
    return kErrNotRecognised;
  }
  CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand failed: heard: %s (%d ms)", text,
           static_cast<int>(Since(start)));
  return kErrNotRecognised;
}

// Sends "set -baud" until the device answers it, at most the channel's tries.
int32_t AskBaudChange(AQUEL_Protocol& channel, const char* command, uint32_t baud, uint32_t start) {
  int32_t result = kErrNoAnswer;
  const uint32_t tries = std::max<uint32_t>(channel.tries, 1);
  for (uint32_t i = 0; i < tries; ++i) {
    char text[32];
    uint32_t cap = sizeof text;
    const int32_t r = DeviceCommand(channel, command, 'K', kBaudTimeoutMs, text, &cap, nullptr);
    if (r == kErrDeviceError) CopyText(text, sizeof text, channel.answer);
    if (r > 0 || r == kErrDeviceError || r == kErrPromptOnly) {
      bool again = false;
      result = WeighBaudAnswer(channel, text, baud, start, &again);
      if (again) continue;
      return result;
    }
    if (r == kErrNoAnswer) {
      // A device that already switched to 9600 answers at a rate we no longer hear.
      if (baud == 9600) return kOk;
      if (channel.port.baud == 9600) DelayMs(kBaudTimeoutMs);
      return kErrNoAnswer;
    }
    return r;
  }
  return result;
}

// Moves the device and then the host to the rate of `index`; a device that refuses leaves both at
// 9600. Returns the index in use, or kErrNoDevice when the host cannot follow.
int32_t ChangeRates(AQUEL_Protocol& channel, uint8_t index) {
  if (kBaudTable[index] == channel.port.baud) return index;
  const int32_t s = SetBaudCommand(channel, kBaudTable[index]);
  if (s < 0) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin: device didn't change baud rate (error %d)", s);
    index = 2;
  }
  const int32_t h = DSHostBaud(channel.port, kBaudTable[index]);
  if (h < 0) {
    CORV_LOG(channel.log, kLogError, Src(channel), "DeviceLogin: host reports it can't change baud (error %d)", h);
    return kErrNoDevice;
  }
  return index;
}

}  // namespace

int32_t SetBaudCommand(AQUEL_Protocol& channel, uint32_t baud) {
  const uint32_t start = TickMs();
  if (!channel.identity.newFirmware) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand: device (%s) can't change baud rate",
             channel.identity.familyName);
    DelayMs(100);
    return kErrRefused;
  }
  const int code = BaudCode(channel, &baud);
  char command[32];
  std::snprintf(command, sizeof command, "set -baud %d\r", code);

  const int32_t result = AskBaudChange(channel, command, baud, start);
  if (result < 0) {
    CORV_LOG(channel.log, kLogError, Src(channel), "SetBaudCommand failed with error %d (%d ms)", result,
             static_cast<int>(Since(start)));
  }
  DelayMs(100);
  return result;
}

int32_t DeviceLogin(AQUEL_Protocol& channel, char* loginName, const char* password, uint8_t* baudIndex) {
  (void)password;  // direct serial devices take no password
  if (loginName == nullptr) return kErrMissingArgument;
  if (channel.port.baud != 9600) {
    const int32_t h = DSHostBaud(channel.port, 9600);
    if (h < 0) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin: host reports it can't change baud (error %d)",
               h);
      return kErrNoDevice;
    }
  }
  const int32_t r = VerCommand(channel, 1);
  if (r == kErrNoAnswer) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin: nothing is listening over the serial port");
    return kErrNoDevice;
  }
  if (r != kOk) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin failed with error %d", r);
    return r;
  }
  uint8_t index = baudIndex != nullptr ? *baudIndex : 2;
  if (index == 0 || index >= 9) index = 2;
  if ((channel.identity.capabilityMask & 1u) != 0) {
    const int32_t changed = ChangeRates(channel, index);
    if (changed < 0) return changed;
    index = static_cast<uint8_t>(changed);
  } else {
    index = 2;
  }
  if (baudIndex != nullptr) *baudIndex = index;
  CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin communicating with %s at %d baud",
           channel.identity.familyName[0] != '\0' ? channel.identity.familyName : "device",
           static_cast<int>(channel.port.baud));
  return kOk;
}
