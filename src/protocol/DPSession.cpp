// The device protocol session: connecting to and identifying the communication device, its battery,
// and leaving it.
#include "protocol/DPSession.h"

#include <cstdio>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

constexpr const char* kSource = "Corv_protocol";
constexpr uint32_t kCommandTimeoutMs = 2000;
constexpr uint32_t kLogoutSettleMs = 100;
// The grave accent takes the communication device out of either bridge, back to command mode.
constexpr char kLeaveBridge = '`';
constexpr uint32_t kLeaveBridgeSettleMs = 500;

// What a connect meets when the communication device still passes bytes on, as an earlier run that
// was cut off (or a device that does not watch DTR) left it: the sensor's loader answering ($, ?, -)
// or, in the SDI-12 relay, nothing at all.
bool MayBeInABridge(int32_t code) {
  return code == kErrLoaderActive || code == kErrLoaderWaiting || code == kErrNotRecognised ||
         code == kErrNoDevice;
}

// Takes the device out of its bridge and connects again. The failed connect closed the port.
int32_t LeaveBridgeAndConnect(DPSession& session, const ConnectRecord& record, int32_t found) {
  CORV_LOG(session.log, kLogMilestone, kSource,
           "DPConnect got %d: taking the device out of a bridge it may still be in", found);
  const int32_t o = DSOpen(session.port, record.portName.c_str(), kDefaultBaud);
  if (o < 0) return o;
  uint32_t written = 0;
  const int32_t w = DSWrite(session.port, &kLeaveBridge, 1, &written);
  if (w < 0) {
    (void)DSClose(session.port);  // the write's failure is what the caller hears
    return w;
  }
  DelayMs(kLeaveBridgeSettleMs);
  return ChannelConnect(*session.channel, &record);
}

// Reads the device's version, logging in again when it stops answering.
int32_t ReadVersion(DPSession& session, int32_t retries) {
  AQUEL_Protocol& ch = *session.channel;
  int32_t reconnects = 0;
  for (;;) {
    const int32_t r = VerCommand(ch, 0);  // an old-firmware device is read with "show" inside
    if (r != kErrNoAnswer) return r;
    if (reconnects >= retries) return kErrNoAnswer;
    const int32_t login = DeviceLogin(ch, ch.connect.loginName, ch.connect.password, &ch.connect.baudIndex);
    if (login == kErrNoDevice) return kErrNoAnswer;
    ++reconnects;
    CORV_LOG(session.log, kLogProtocol, "******", "DeviceSettings re-connected to device");
  }
}

}  // namespace

DPSession::DPSession(CorvLog* logPtr)
    : port(logPtr),
      channel(std::make_unique<AQUEL_Protocol>(logPtr, port)),
      sdiBridge(std::make_unique<CorvSDI12>(logPtr, &port)),
      log(logPtr) {}

DPSession::~DPSession() {
  // The bridge and the channel only borrow the port: they go first, then the port is closed.
  sdiBridge.reset();
  channel.reset();
  (void)DSClose(port);  // nobody is left to tell
}

namespace {

// The channel's settings for a connect: direct tries as asked (-1: as many as can be), nothing else.
int32_t ConfigureChannel(DPSession& session, int32_t retries) {
  ChannelSettings settings;
  settings.keepPortOpen = 0;
  settings.directTries = retries < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(retries);
  settings.radioTries = 0;
  settings.progress = 0;
  settings.echoMode = 0;
  settings.extraTimeout = 0;
  const int32_t r = ChannelConfigure(*session.channel, &settings, true);
  if (r < 0) {
    CORV_LOG(session.log, kLogError, kSource, "DPConnect received error %d trying to configure AQUEL_Prototcol", r);
  }
  return r;
}

// Connects the channel; a device that seems to be still in a bridge is taken out and asked again.
int32_t ConnectChannel(DPSession& session, const char* portName, uint8_t accessLevel) {
  // The port name is a device path and goes whole: a cut path would open another device or none.
  ConnectRecord record;
  record.portName = portName;
  record.kind = kConnectDirect;
  record.baudIndex = 0;
  record.accessLevel = accessLevel;
  int32_t r = ChannelConnect(*session.channel, &record);
  if (MayBeInABridge(r)) {
    // When the device was in no bridge, what the first connect found is what there is to report.
    const int32_t again = LeaveBridgeAndConnect(session, record, r);
    if (again > 0 || !MayBeInABridge(again)) r = again;
  }
  return r;
}

// Maps a failed connect to what the caller hears, logging it.
int32_t ConnectFailure(DPSession& session, int32_t r) {
  if (r == kErrNoDevice) {
    CORV_LOG(session.log, kLogMilestone, kSource, "DPConnect couldn't connect.");
    return r;
  }
  if (r == kErrLoaderActive || r == kErrLoaderWaiting) {
    CORV_LOG(session.log, kLogMilestone, kSource, "DPConnect found the CorvBSL listening (%d)", r);
    return r;
  }
  if (r == kErrNotRecognised || r == kErrEcho) {
    CORV_LOG(session.log, kLogError, kSource, "DPConnect this device must not be supported");
    return kErrWrongDeviceVersion;
  }
  CORV_LOG(session.log, kLogError, kSource, "DPConnect received error %d trying to connect to device", r);
  return r;
}

// Keeps what the connected device reported in the session.
void KeepIdentity(DPSession& session, const DeviceIdentity& found) {
  const ChannelIdentity& id = session.channel->identity;
  LoggerSettings& ls = session.loggerSettings;
  ls.family = id.family;
  std::memcpy(ls.familyName, id.familyName, sizeof ls.familyName);
  std::memcpy(ls.versionText, id.versionText, sizeof ls.versionText);
  ls.firmwareNumber = static_cast<uint32_t>(id.versionNumber);
  ls.currentCommandSet = true;
  session.deviceType = found.typeCode;
  session.identity = found;
}

}  // namespace

int32_t DPConnect(DPSession& session, const char* portName, uint8_t accessLevel, int32_t retries,
                  DeviceIdentity* identity) {
  if (portName == nullptr || portName[0] == '\0' || identity == nullptr) return kErrMissingArgument;
  int32_t r = ConfigureChannel(session, retries);
  if (r < 0) return r;
  r = ConnectChannel(session, portName, accessLevel);

  DeviceIdentity found{};
  if (r > 0) {
    r = ReadVersion(session, static_cast<int32_t>(session.channel->tries));
    if (r == kErrNotSupported) {
      CORV_LOG(session.log, kLogProtocol, kSource, "DeviceSettings: old Vaultkeeper model 007 not supported");
      return r;
    }
    if (r > 0) {
      r = IdentityLookup(session.channel->identity.versionText, &found);
      *identity = found;
    }
  }
  if (r > 0 && !found.firmwareSupported) {
    CORV_LOG(session.log, kLogError, kSource, "DPConnect this firmware version is not supported");
    return kErrWrongDeviceVersion;
  }
  if (r < 0) return ConnectFailure(session, r);

  KeepIdentity(session, found);
  CORV_LOG(session.log, kLogMilestone, kSource, "DPConnect successfully connected to device");
  return kOk;
}

int32_t DPLogout(DPSession& session, bool sendLogout) {
  AQUEL_Protocol& ch = *session.channel;
  if (session.identity.usesLogin && sendLogout && ch.Connected()) {
    char text[32];
    uint32_t cap = sizeof text;
    // Leaving: a device that does not answer the logout is left all the same.
    (void)DeviceCommand(ch, "logout\r", '>', kCommandTimeoutMs, text, &cap, nullptr);
  }
  const int32_t r = DisconnectDevice(ch, false);
  DelayMs(kLogoutSettleMs);
  return r;
}

int32_t DPCheckBattery(DPSession& session, int32_t* percent) {
  if (percent == nullptr) return kErrMissingArgument;
  char text[32];
  uint32_t cap = sizeof text;
  uint32_t elapsed = 0;
  const int32_t r = DeviceCommand(*session.channel, "get -batt\r", '>', kCommandTimeoutMs, text, &cap, &elapsed);
  if (r <= 0) {
    *percent = -1;
    return r;
  }
  int value = 0;
  if (std::sscanf(text, "%d", &value) == 1) {
    *percent = value;
    CORV_LOG(session.log, kLogMilestone, kSource, "DPCheckBattery: %d%% battery (%d ms)", value,
             static_cast<int>(elapsed));
    return kOk;
  }
  CORV_LOG(session.log, kLogError, kSource, "DPCheckBattery failed to parse battery power (%d ms)",
           static_cast<int>(elapsed));
  return kErrNotRecognised;
}
