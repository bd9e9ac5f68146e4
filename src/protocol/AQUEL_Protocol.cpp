// The ASCII command channel to a communication device: configuration, connect and login, one
// command with its retries, the version and "show" readers, the baud-rate change and disconnect.
#include "protocol/AQUEL_Protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/ChannelAnswers.h"
#include "serial/Timing.h"

using namespace corv;

const uint32_t kBaudTable[9] = {0, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 460800};

namespace {

constexpr uint32_t kMaxTries = 12;
constexpr uint32_t kDefaultDirectTries = 3;
constexpr uint32_t kDefaultRadioTries = 5;
constexpr int32_t kMaxExtraTimeout = 30000;
constexpr uint32_t kVerTimeoutMs = 360;
constexpr uint32_t kLoaderWaitMs = 3000;
constexpr uint32_t kShowTimeoutMs = 1100;
constexpr uint32_t kBaudTimeoutMs = 1100;

// Channel lines name the port they are about.
const char* Src(const AQUEL_Protocol& ch) {
  return ch.portName.empty() ? "CorvSerial" : ch.portName.c_str();
}

// Copies a text, cut to fit the destination.
void CopyText(char* dest, size_t destSize, const char* src) {
  const size_t n = std::min(std::strlen(src), destSize - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

uint32_t Since(uint32_t start) { return TickMs() - start; }

void ClearIdentity(AQUEL_Protocol& ch) {
  ch.identity = ChannelIdentity{};
  ch.resets = 0;
}

uint32_t CapabilityMask(uint8_t family, bool newFirmware, int32_t fw) {
  switch (family) {
    case 2: return newFirmware ? 0x371Fu : 0x331Cu;
    case 3: {
      uint32_t m = fw >= 202 ? 0x4007737u : 0x7737u;
      if (fw >= 200) m |= 0x1000000u;
      if (fw >= 119) m |= 0x200000u;
      if (fw >= 118) m |= 0xC00000u;
      if (fw >= 114) m |= 0x70000u;
      if (fw >= 112) m |= 0x8800u;
      if (fw >= 108) m |= 0x40u;
      if (fw >= 105) m |= 0x80u;
      return m;
    }
    case 4: {
      uint32_t m = fw >= 109 ? 0x24503u : 0x4503u;
      if (fw >= 105) m |= 0x80u;
      return m;
    }
    case 6: return fw >= 204 ? 0x474BEu : 0x74BEu;
    case 8: return 0x3007u;
    case 9: return 0x10026u;
    case 10: return 0x1D3083u;
    case 11: return 0x5E3FFF7u;
    case 12: return 0x7C3F6F7u;
    default: return 0x1005u;
  }
}

void SetCapabilities(AQUEL_Protocol& ch) {
  ch.identity.capabilityMask =
      CapabilityMask(ch.identity.family, ch.identity.newFirmware, ch.identity.versionNumber);
}

uint8_t FamilyCode(const char* upperName) {
  static const struct {
    const char* name;
    uint8_t code;
  } kFamilies[] = {{"TQ3", 2}, {"TQ3B", 6}, {"TQ30", 3}, {"RC", 4},         {"SX", 5},  {"NTB", 8},
                   {"AQUEL_CAL", 9}, {"JD", 10}, {"WK7", 11}, {"QRL", 12}};
  for (const auto& f : kFamilies) {
    if (std::strcmp(upperName, f.name) == 0) return f.code;
  }
  return 0;
}

// True for a non-empty answer made of line ends and prompts only: the device said nothing.
bool OnlyPrompt(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text != '\r' && *text != '\n' && *text != '>') return false;
  }
  return true;
}

// Copies a field value that follows `key` (blanks skipped) up to the next white space.
bool FieldText(const char* text, const char* key, char* dest, size_t destSize) {
  const char* p = std::strstr(text, key);
  if (p == nullptr) return false;
  p += std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  while (p[n] != '\0' && !std::isspace(static_cast<unsigned char>(p[n])) && n + 1 < destSize) {
    dest[n] = p[n];
    ++n;
  }
  dest[n] = '\0';
  return n > 0;
}

bool FieldNumber(const char* text, const char* key, int32_t* value) {
  const char* p = std::strstr(text, key);
  if (p == nullptr) return false;
  int v = 0;
  if (std::sscanf(p + std::strlen(key), "%d", &v) != 1) return false;
  *value = v;
  return true;
}

}  // namespace

// Reads "NAME major.dd" from a version answer into the identity. Returns the number of fields read.
int ParseVersionAnswer(AQUEL_Protocol& ch, const char* answer) {
  const char* p = answer;
  while (*p == '\r' || *p == '\n') ++p;
  size_t n = 0;
  char text[sizeof ch.identity.versionText] = {};
  while (p[n] != '\0' && p[n] != '\r' && n + 1 < sizeof text) {
    text[n] = p[n];
    ++n;
  }
  text[n] = '\0';
  char name[sizeof text] = {};
  int major = 0, d1 = 0, d2 = 0;
  // The width keeps a run of digits from overflowing the number; no device has a negative version,
  // and taking one would make an old device pass for a new one.
  const int fields = std::sscanf(text, "%20s %5d.%1d%1d", name, &major, &d1, &d2);
  if (fields >= 2 && major < 0) return 1;
  if (fields < 3) return fields;
  if (fields < 4) d2 = 0;
  std::memcpy(ch.identity.versionText, text, sizeof text);
  ch.identity.versionNumber = major * 100 + d1 * 10 + d2;
  ch.identity.newFirmware = true;
  for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  ch.identity.family = FamilyCode(name);
  CopyText(ch.identity.familyName, sizeof ch.identity.familyName, name);
  SetCapabilities(ch);
  return fields;
}

AQUEL_Protocol::AQUEL_Protocol(CorvLog* logPtr) : CorvSerial(logPtr) {
  // The channel lends its own buffer to the serial record, so the driver never allocates one.
  readBuffer = ownReadBuffer;
  bufferOwned = false;
  connect.kind = kConnectNone;
  tries = settings.directTries;
  status = kOk;
}

AQUEL_Protocol::~AQUEL_Protocol() {
  // Nobody is left to tell in a destructor.
  if (Connected()) (void)DisconnectDevice(*this, false);
  (void)DSClose(*this);
  // The buffer is a member: make sure nothing below us touches it after this point.
  readBuffer = nullptr;
}

int32_t ChannelConfigure(AQUEL_Protocol& channel, ChannelSettings* settings, bool set) {
  if (settings == nullptr) return kErrMissingArgument;
  if (!set) {
    *settings = channel.settings;
    return kOk;
  }
  if (settings->directTries > kMaxTries || settings->radioTries > kMaxTries ||
      settings->echoMode > 3 || settings->extraTimeout > kMaxExtraTimeout) {
    return kErrOutOfRange;
  }
  ChannelSettings s = *settings;
  if (s.directTries == 0) s.directTries = kDefaultDirectTries;
  if (s.radioTries == 0) s.radioTries = kDefaultRadioTries;
  // A negative extra timeout would shorten every wait below what the device needs.
  if (s.extraTimeout < 0) return kErrOutOfRange;
  channel.settings = s;
  channel.tries = s.directTries;
  return kOk;
}

int32_t DeviceCommand(AQUEL_Protocol& channel, const char* command, char terminator,
                      uint32_t timeoutMs, char* buffer, uint32_t* capacity, uint32_t* elapsedMs) {
  const uint32_t start = TickMs();
  const uint32_t len = static_cast<uint32_t>(std::strlen(command));
  const uint32_t tries = std::max<uint32_t>(channel.tries, 1);
  int32_t result = kErrNoAnswerAllTries;
  uint32_t empty = 0;
  uint32_t received = 0;
  bool serialFailure = false;

  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) NoteRetry();
    // Stale bytes only; a dead port shows as no answer below.
    (void)DSPurge(channel, 1);
    channel.answer[0] = '\0';
    uint32_t written = 0;
    int32_t r = DSWrite(channel, command, len, &written);
    if (r < 0) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel),
               "DeviceCommand got unexpected response (%d) from DCommWrite", r);
      result = r;
      serialFailure = true;
      break;
    }
    r = DSWait(channel, timeoutMs + static_cast<uint32_t>(channel.settings.extraTimeout), terminator);
    if (r < 0) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel),
               "DeviceCommand got unexpected response (%d) from DCommWait", r);
      result = r;
      serialFailure = true;
      break;
    }
    received = 0;
    r = DSRead(channel, channel.answer, kSerialBufferSize, &received);
    if (r < 0) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel),
               "DeviceCommand got unexpected response (%d) from DCommRead", r);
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
    if (std::strstr(channel.answer, command) != nullptr) {
      CORV_LOG(channel.log, kLogError, Src(channel),
               "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
      result = kErrEcho;
      break;
    }
    if (std::strstr(channel.answer, "ERROR") != nullptr || std::strchr(channel.answer, '?') != nullptr ||
        std::strstr(channel.answer, "Unsupported") != nullptr) {
      result = kErrDeviceError;
      continue;
    }
    result = kOk;
    break;
  }

  if (elapsedMs != nullptr) *elapsedMs = Since(start);
  if (!serialFailure && empty == tries) result = kErrNoAnswer;

  if (result < 0) {
    if (buffer != nullptr) buffer[0] = '\0';
    if (capacity != nullptr) *capacity = 0;
    return result;
  }

  if (buffer != nullptr && capacity != nullptr && *capacity > 0) {
    const uint32_t copied = std::min(received, *capacity - 1);
    std::memcpy(buffer, channel.answer, copied);
    buffer[copied] = '\0';
    *capacity = copied;
    if (copied < received) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel),
               "DeviceCommand got %d more bytes than expected (%s)", static_cast<int>(received - copied),
               command);
    }
  }
  if (std::strncmp(channel.answer, "\r\r>", 3) == 0) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceCommand: device returned empty answer");
    return kErrPromptOnly;
  }
  return static_cast<int32_t>(received);
}

int32_t ParseShowCommand(AQUEL_Protocol& channel, char* nameDest) {
  ChannelIdentity& id = channel.identity;
  if (id.family != 2 || id.newFirmware) {
    CORV_LOG(channel.log, kLogError, Src(channel),
             "ParseShowCommand doesn't work with devices running \"new\" firmware.");
    return kErrOutOfRange;
  }
  const uint32_t start = TickMs();
  char text[180];
  uint32_t cap = sizeof text;
  const int32_t r = DeviceCommand(channel, "show\r", '>', kShowTimeoutMs, text, &cap, nullptr);

  if (nameDest != nullptr) {
    // Only the name is wanted.
    return (r > 0 && FieldText(text, "ID:", nameDest, sizeof id.deviceName)) ? kOk : kErrNotRecognised;
  }

  int mask = 0;
  int32_t radio = 0, wake = 0, resets = 0;
  if (r > 0) {
    if (!FieldText(text, "ID:", id.deviceName, sizeof id.deviceName)) mask |= 1;
    int major = 0, d1 = 0, d2 = 0;
    if (FieldText(text, "Version:", id.versionText, sizeof id.versionText) &&
        std::sscanf(id.versionText, "%5d.%1d%1d", &major, &d1, &d2) >= 2) {
      id.versionNumber = major * 100 + d1 * 10 + d2;
    } else {
      mask |= 2;
    }
    if (!FieldNumber(text, "Radio:", &radio)) mask |= 4;
    if (!FieldNumber(text, "Wake:", &wake)) mask |= 8;
    if (!FieldNumber(text, "Resets:", &resets)) mask |= 16;
    if ((mask & 2) == 0 && id.versionNumber < 110) return kErrNotSupported;
  }
  if (r <= 0 || mask != 0) {
    CORV_LOG(channel.log, kLogError, Src(channel), "ParseShowCommand failed with errors %d and %d (%d ms)",
             r, mask, static_cast<int>(Since(start)));
    id.deviceName[0] = '\0';
    id.versionNumber = -1;
    id.wake = -1;
    id.versionText[0] = '\0';
    id.radio = 0;
    return kErrNotRecognised;
  }
  id.radio = radio;
  id.wake = wake;
  channel.resets = resets;
  CORV_LOG(channel.log, kLogError, Src(channel), "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)",
           id.deviceName, id.versionText, radio, wake, resets, static_cast<int>(Since(start)));
  return kOk;
}

int32_t VerCommand(AQUEL_Protocol& channel, int flag) {
  ChannelIdentity& id = channel.identity;
  if (id.family == 2 && !id.newFirmware) return ParseShowCommand(channel, nullptr);

  const uint32_t start = TickMs();
  const uint32_t rounds = channel.tries + 3;
  int32_t result = kErrNoAnswer;
  int promptOnly = 0;
  int loaderWaiting = 0;
  int deviceErrors = 0;
  bool stop = false;

  for (uint32_t round = 0; round < rounds && !stop; ++round) {
    char text[32];
    uint32_t cap = sizeof text;
    const int32_t r = DeviceCommand(channel, "get -ver\r", '>', kVerTimeoutMs, text, &cap, nullptr);
    if (r == kErrDeviceError) {
      // The answer is still in the channel's buffer; look at it as the device sent it.
      CopyText(text, sizeof text, channel.answer);
    }
    const bool answered = r > 0 || r == kErrDeviceError || r == kErrPromptOnly;

    if (r == kErrNoAnswer) {
      result = r;
      if (channel.tries == 1) continue;
      stop = true;
    } else if (r == kErrEcho) {
      // The line repeats what we send; asking again only hears it again.
      result = r;
      stop = true;
    } else if (!answered) {
      result = r;  // remembered; the next round may still get through
    } else if (OnlyPrompt(text)) {
      result = kErrNotRecognised;
      if (++promptOnly >= 3) {
        stop = true;
      } else {
        round = static_cast<uint32_t>(-1);  // start counting the rounds again
        DelayMs(kVerTimeoutMs);
      }
    } else if (text[1] == '>') {
      // Something in between answers for the device and then shows the prompt: a relay.
      result = kErrEcho;
    } else if (std::strchr(text, '.') != nullptr) {
      if (ParseVersionAnswer(channel, text) >= 3) {
        CORV_LOG(channel.log, kLogProtocol, Src(channel), "VerCommand found \"%s\" ver %d (%d ms)",
                 id.versionText, id.versionNumber, static_cast<int>(Since(start)));
        return kOk;
      }
      result = kErrNotRecognised;
      DelayMs(kVerTimeoutMs);
    } else if (text[0] == '+' && std::strlen(text) >= 4) {
      result = kErrLoaderActive;
      stop = true;
    } else if (std::strchr(text, '$') != nullptr) {
      result = kErrLoaderWaiting;
      if (++loaderWaiting >= 2) {
        stop = true;
      } else {
        DelayMs(kLoaderWaitMs);
      }
    } else if (r == kErrDeviceError) {
      if (++deviceErrors == 1) {
        result = kErrNotRecognised;
        DelayMs(kVerTimeoutMs);
      } else {
        // Old Tq3 firmware knows no "get -ver" and says so.
        id.newFirmware = false;
        id.family = 2;
        CORV_LOG(channel.log, kLogProtocol, Src(channel), "VerCommand found Tq3 with old firmware (%d ms)",
                 static_cast<int>(Since(start)));
        int32_t s = kOk;
        if (flag != 1) s = ParseShowCommand(channel, nullptr);
        SetCapabilities(channel);
        if (s == kOk) return kOk;
        result = s;
        stop = true;
      }
    } else {
      result = kErrNotRecognised;
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "VerCommand couldn't deciper \"%s\" (%d ms)", text,
               static_cast<int>(Since(start)));
    }
  }

  if (result == kOk) return kOk;
  CORV_LOG(channel.log, kLogError, Src(channel), "VerCommand failed with error %d (%d ms)", result,
           static_cast<int>(Since(start)));
  id.family = 0;
  id.newFirmware = false;
  id.versionText[0] = '\0';
  id.versionNumber = 0;
  return result;
}

int32_t SetBaudCommand(AQUEL_Protocol& channel, uint32_t baud) {
  const uint32_t start = TickMs();
  if (!channel.identity.newFirmware) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand: device (%s) can't change baud rate",
             channel.identity.familyName);
    DelayMs(100);
    return kErrRefused;
  }
  int code;
  switch (baud) {
    case 9600: code = 0; break;
    case 19200: code = 1; break;
    case 38400: code = 2; break;
    case 57600: code = 3; break;
    case 115200: code = 4; break;
    case 230400: code = 5; break;
    case 460800: code = 6; break;
    default:
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand: unsupported baud rate %d, using 9600",
               static_cast<int>(baud));
      code = 0;
      baud = 9600;
      break;
  }
  char command[32];
  std::snprintf(command, sizeof command, "set -baud %d\r", code);

  int32_t result = kErrNoAnswer;
  const uint32_t tries = std::max<uint32_t>(channel.tries, 1);
  for (uint32_t i = 0; i < tries; ++i) {
    char text[32];
    uint32_t cap = sizeof text;
    const int32_t r = DeviceCommand(channel, command, 'K', kBaudTimeoutMs, text, &cap, nullptr);
    if (r == kErrDeviceError) CopyText(text, sizeof text, channel.answer);
    if (r > 0 || r == kErrDeviceError || r == kErrPromptOnly) {
      if (std::strstr(text, "OK") != nullptr) {
        CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand set device baud rate to %d (%d ms)",
                 static_cast<int>(baud), static_cast<int>(Since(start)));
        result = kOk;
        break;
      }
      if (OnlyPrompt(text)) {
        CORV_LOG(channel.log, kLogProtocol, Src(channel),
                 "SetBaudCommand failed (heard prompt): trying again (%d ms)", static_cast<int>(Since(start)));
        result = kErrNotRecognised;
        continue;
      }
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "SetBaudCommand failed: heard: %s (%d ms)", text,
               static_cast<int>(Since(start)));
      result = kErrNotRecognised;
      break;
    }
    if (r == kErrNoAnswer) {
      // A device that already switched to 9600 answers at a rate we no longer hear.
      if (baud == 9600) {
        result = kOk;
      } else {
        result = kErrNoAnswer;
        if (channel.baud == 9600) DelayMs(kBaudTimeoutMs);
      }
      break;
    }
    result = r;
    break;
  }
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
  if (channel.baud != 9600) {
    const int32_t h = DSHostBaud(channel, 9600);
    if (h < 0) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin: host reports it can't change baud (error %d)",
               h);
      return kErrNoDevice;
    }
  }
  const int32_t r = VerCommand(channel, 1);
  if (r == kOk) {
    uint8_t index = baudIndex != nullptr ? *baudIndex : 2;
    if (index == 0 || index >= 9) index = 2;
    if ((channel.identity.capabilityMask & 1u) != 0) {
      if (kBaudTable[index] != channel.baud) {
        const int32_t s = SetBaudCommand(channel, kBaudTable[index]);
        if (s < 0) {
          CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin: device didn't change baud rate (error %d)",
                   s);
          index = 2;
        }
        const int32_t h = DSHostBaud(channel, kBaudTable[index]);
        if (h < 0) {
          CORV_LOG(channel.log, kLogError, Src(channel), "DeviceLogin: host reports it can't change baud (error %d)",
                   h);
          return kErrNoDevice;
        }
      }
    } else {
      index = 2;
    }
    if (baudIndex != nullptr) *baudIndex = index;
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin communicating with %s at %d baud",
             channel.identity.familyName[0] != '\0' ? channel.identity.familyName : "device",
             static_cast<int>(channel.baud));
    return kOk;
  }
  if (r == kErrNoAnswer) {
    CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin: nothing is listening over the serial port");
    return kErrNoDevice;
  }
  CORV_LOG(channel.log, kLogProtocol, Src(channel), "DeviceLogin failed with error %d", r);
  return r;
}

int32_t ChannelConnect(AQUEL_Protocol& channel, const ConnectRecord* record) {
  if (record == nullptr) return kErrMissingArgument;
  if (channel.status < 0) return kErrNoMemory;
  ClearIdentity(channel);
  switch (record->kind) {
    case kConnectDirect: channel.tries = channel.settings.directTries; break;
    case kConnectNone: return kErrOutOfRange;
    case 20: case 40: case 100: case 110: case 120: return kErrNotSupported;
    default: return kErrMissingArgument;
  }
  if (record->portName.empty()) return kErrMissingArgument;
  ConnectRecord stored = *record;
  if (stored.baudIndex == 0 || stored.baudIndex >= 9) stored.baudIndex = 2;
  if (!channel.Connected()) {
    const int32_t o = DSOpen(channel, stored.portName.c_str(), 9600);
    if (o < 0) return o;
  }
  channel.connect = stored;
  const int32_t r = DeviceLogin(channel, channel.connect.loginName, channel.connect.password,
                                &channel.connect.baudIndex);
  if (r < 0) {
    if (channel.settings.keepPortOpen != 0) {
      // The login failed already: its code is what the caller hears.
      (void)DSHostBaud(channel, 9600);
    } else {
      // The login failed already: its code is what the caller hears.
      (void)DSClose(channel);
    }
    channel.connect.kind = kConnectNone;
  }
  return r;
}

int32_t DisconnectDevice(AQUEL_Protocol& channel, bool flag) {
  (void)flag;  // logout is the session's business
  if (!channel.Connected()) return kNothing;
  int32_t result = kOk;
  if (channel.IsOpen() && channel.baud != 9600) {
    // Best effort before leaving: the host baud below decides whether the port stays open.
    (void)SetBaudCommand(channel, 9600);
    result = kOk;
  }
  ClearIdentity(channel);
  if (channel.settings.keepPortOpen != 0) {
    const int32_t h = DSHostBaud(channel, 9600);
    if (h < 0) {
      // The descriptor is gone whatever close reports.
      (void)DSClose(channel);
      CORV_LOG(channel.log, kLogError, Src(channel),
               "DisconnectDevice: Error setting host baud rate; can't keep port open (error %d)", h);
    }
  } else {
    // The descriptor is gone whatever close reports.
    (void)DSClose(channel);
  }
  channel.connect.kind = kConnectNone;
  if (result > 0) CORV_LOG(channel.log, kLogProtocol, Src(channel), "DisconnectDevice successful");
  return result;
}
