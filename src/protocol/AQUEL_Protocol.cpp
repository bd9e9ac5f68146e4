// The ASCII command channel to a communication device: its configuration, connecting (open the
// borrowed port and log in) and disconnecting. The command itself, the version readers, the login
// and the answers live in the files beside this one.
#include "protocol/AQUEL_Protocol.h"

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/ChannelDetail.h"

using namespace corv;
using namespace channel_detail;

const uint32_t kBaudTable[9] = {0, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 460800};

namespace {

constexpr uint32_t kMaxTries = 12;
constexpr uint32_t kDefaultDirectTries = 3;
constexpr uint32_t kDefaultRadioTries = 5;
constexpr int32_t kMaxExtraTimeout = 30000;

}  // namespace

AQUEL_Protocol::AQUEL_Protocol(CorvLog* logPtr, CorvSerial& portRef) : log(logPtr), port(portRef) {
  connect.kind = kConnectNone;
  tries = settings.directTries;
  status = kOk;
}

AQUEL_Protocol::~AQUEL_Protocol() {
  // Nobody is left to tell in a destructor; the port itself is its owner's to close.
  if (Connected()) (void)DisconnectDevice(*this, false);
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
    const int32_t o = DSOpen(channel.port, stored.portName.c_str(), 9600);
    if (o < 0) return o;
  }
  channel.connect = stored;
  const int32_t r = DeviceLogin(channel, channel.connect.loginName, channel.connect.password,
                                &channel.connect.baudIndex);
  if (r < 0) {
    if (channel.settings.keepPortOpen != 0) {
      // The login failed already: its code is what the caller hears.
      (void)DSHostBaud(channel.port, 9600);
    } else {
      // The login failed already: its code is what the caller hears.
      (void)DSClose(channel.port);
    }
    channel.connect.kind = kConnectNone;
  }
  return r;
}

int32_t DisconnectDevice(AQUEL_Protocol& channel, bool flag) {
  (void)flag;  // logout is the session's business
  if (!channel.Connected()) return kNothing;
  int32_t result = kOk;
  if (channel.port.IsOpen() && channel.port.baud != 9600) {
    // Best effort before leaving: the host baud below decides whether the port stays open.
    (void)SetBaudCommand(channel, 9600);
    result = kOk;
  }
  ClearIdentity(channel);
  if (channel.settings.keepPortOpen != 0) {
    const int32_t h = DSHostBaud(channel.port, 9600);
    if (h < 0) {
      // The descriptor is gone whatever close reports.
      (void)DSClose(channel.port);
      CORV_LOG(channel.log, kLogError, Src(channel),
               "DisconnectDevice: Error setting host baud rate; can't keep port open (error %d)", h);
    }
  } else {
    // The descriptor is gone whatever close reports.
    (void)DSClose(channel.port);
  }
  channel.connect.kind = kConnectNone;
  if (result > 0) CORV_LOG(channel.log, kLogProtocol, Src(channel), "DisconnectDevice successful");
  return result;
}
