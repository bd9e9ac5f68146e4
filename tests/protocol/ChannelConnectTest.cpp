// Channel configuration limits, connect with login and baud change, and disconnect.
#include <gtest/gtest.h>

#include <string>

#include "ProtocolFixture.h"
#include "common/CorvCodes.h"
#include "protocol/AQUEL_Protocol.h"

using namespace corv;

namespace {

// The request the peer script expects, and the scripted answer: identity text between a carriage
// return and CRLF, followed by the ">" prompt.
constexpr const char* kVer = "get -ver\r";
constexpr const char* kNtb = "\rNTB 1.23\r\n>";

// Fields are positional. Each refused case pushes one field one past its limit (13 against 12, 4
// against 3, 30001 against 30000); the last case sets every checked field exactly at its limit.
TEST(ChannelConfigure, LimitsAndDefaults) {
  const struct {
    const char* name;
    ChannelSettings settings;
    int32_t result;
  } cases[] = {
      {"direct tries above 12", {0, 13, 5, 0, 0, 0}, kErrOutOfRange},
      {"radio tries above 12", {0, 3, 13, 0, 0, 0}, kErrOutOfRange},
      {"echo mode above 3", {0, 3, 5, 0, 4, 0}, kErrOutOfRange},
      {"extra timeout above 30000", {0, 3, 5, 0, 0, 30001}, kErrOutOfRange},
      {"all at their limits", {1, 12, 12, 1, 3, 30000}, kOk},
  };
  // A fresh port and channel for each case keep an accepted earlier case from hiding a refused
  // write. The read-back that follows must succeed either way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CorvSerial port(nullptr);
    AQUEL_Protocol channel(nullptr, port);
    ChannelSettings s = c.settings;
    EXPECT_EQ(ChannelConfigure(channel, &s, true), c.result);
    ChannelSettings out;
    EXPECT_EQ(ChannelConfigure(channel, &out, false), kOk);
    // On success the read-back returns what was written, and channel.tries follows directTries. On
    // refusal the defaults, 3 tries and no extra timeout, show that nothing was partly installed.
    if (c.result == kOk) {
      EXPECT_EQ(out.directTries, c.settings.directTries);
      EXPECT_EQ(out.extraTimeout, c.settings.extraTimeout);
      EXPECT_EQ(channel.tries, c.settings.directTries);
    } else {
      EXPECT_EQ(out.directTries, 3u);  // nothing installed
      EXPECT_EQ(out.extraTimeout, 0);
    }
  }
}

// Zero tries select the defaults: 3 direct and 5 radio, with channel.tries following the direct
// count. A null settings pointer is refused.
TEST(ChannelConfigure, ZeroTriesTakeTheDefaults) {
  CorvSerial port(nullptr);
  AQUEL_Protocol channel(nullptr, port);
  ChannelSettings s{0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ChannelConfigure(channel, &s, true), kOk);
  EXPECT_EQ(channel.settings.directTries, 3u);
  EXPECT_EQ(channel.settings.radioTries, 5u);
  EXPECT_EQ(channel.tries, 3u);
  EXPECT_EQ(ChannelConfigure(channel, nullptr, true), kErrMissingArgument);
}

// Kind 0 is out of range, and the listed kinds are not supported. Kind 7 gets past the kind check
// but still ends with a missing-argument result. In every case, as with a null record, the port
// stays closed and the channel stays disconnected.
TEST(ChannelConnect, KindsThatAreNotDirectSerialOpenNothing) {
  const struct {
    int32_t kind;
    int32_t result;
  } cases[] = {{0, kErrOutOfRange}, {20, kErrNotSupported}, {40, kErrNotSupported},
               {100, kErrNotSupported}, {110, kErrNotSupported}, {120, kErrNotSupported},
               {7, kErrMissingArgument}};
  CorvSerial port(nullptr);
  AQUEL_Protocol channel(nullptr, port);
  EXPECT_EQ(ChannelConnect(channel, nullptr), kErrMissingArgument);
  for (const auto& c : cases) {
    ConnectRecord record;
    record.portName = "/dev/null";
    record.kind = c.kind;
    EXPECT_EQ(ChannelConnect(channel, &record), c.result) << c.kind;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(channel.Connected());
  }
}

class ChannelConnectTest : public ProtocolFixture {
 protected:
  // A direct-connect record on the current peer's slave path. Index 0 is the default.
  ConnectRecord Record(uint8_t baudIndex = 0) {
    ConnectRecord r;
    r.portName = peer->SlavePath();
    r.kind = kConnectDirect;
    r.baudIndex = baudIndex;
    return r;
  }
};

// With index 0 requested, the port ends at 9600 and the channel records index 2. A second
// disconnect finds nothing to do and returns kNothing. Disconnect also clears the identity family
// back to 0.
TEST_F(ChannelConnectTest, ConnectsIdentifiesAndDisconnects) {
  CorvSerial port(log.get());
  AQUEL_Protocol channel(log.get(), port);
  peer->Run({{kVer, kNtb, 0}});
  const ConnectRecord record = Record();
  ASSERT_EQ(ChannelConnect(channel, &record), kOk);
  ExpectScriptMet();
  EXPECT_TRUE(channel.Connected());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.baud, 9600u);
  EXPECT_EQ(channel.connect.baudIndex, 2);
  EXPECT_EQ(channel.identity.family, 8);
  EXPECT_EQ(port.portName, peer->SlavePath());

  EXPECT_EQ(DisconnectDevice(channel, false), kOk);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(channel.Connected());
  EXPECT_EQ(channel.identity.family, 0);
  EXPECT_EQ(DisconnectDevice(channel, false), kNothing);
  EXPECT_NE(LogText().find("DisconnectDevice successful"), std::string::npos);
}

// Index 3 gives 19200 after "set -baud 1" during connect. Disconnect sends "set -baud 0", so the
// script is checked only after disconnect, when all three steps must have run in order.
TEST_F(ChannelConnectTest, FasterRateIsAgreedAndUndoneAtDisconnect) {
  CorvSerial port(log.get());
  AQUEL_Protocol channel(log.get(), port);
  peer->Run({{kVer, kNtb, 0}, {"set -baud 1\r", "\rOK\r\n>", 0}, {"set -baud 0\r", "\rOK\r\n>", 0}});
  const ConnectRecord record = Record(3);  // 19200
  ASSERT_EQ(ChannelConnect(channel, &record), kOk);
  EXPECT_EQ(port.baud, 19200u);
  EXPECT_EQ(channel.connect.baudIndex, 3);
  EXPECT_EQ(DisconnectDevice(channel, false), kOk);
  ExpectScriptMet();
  EXPECT_FALSE(port.IsOpen());
}

// The requested index 3 falls back to index 2, and the port stays at 9600.
TEST_F(ChannelConnectTest, DeviceThatCannotChangeRateStaysAt9600) {
  CorvSerial port(log.get());
  AQUEL_Protocol channel(log.get(), port);
  // The calibration device's capabilities lack the rate change.
  peer->Run({{kVer, "\rAQUEL_CAL 1.00\r\n>", 0}});
  const ConnectRecord record = Record(3);
  ASSERT_EQ(ChannelConnect(channel, &record), kOk);
  ExpectScriptMet();
  EXPECT_EQ(port.baud, 9600u);
  EXPECT_EQ(channel.connect.baudIndex, 2);
}

// A fresh peer with no script gives silence. One direct try keeps each round short. The first
// settings field decides whether the failed connect leaves the port open, and if it does, the port
// is still at 9600.
TEST_F(ChannelConnectTest, NothingListeningClosesThePortUnlessKeptOpen) {
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(keep));
    NewPeer();
    CorvSerial port(log.get());
    AQUEL_Protocol channel(log.get(), port);
    ChannelSettings s{keep, 1, 0, 0, 0, 0};
    ASSERT_EQ(ChannelConfigure(channel, &s, true), kOk);
    const ConnectRecord record = Record();
    EXPECT_EQ(ChannelConnect(channel, &record), kErrNoDevice);
    EXPECT_FALSE(channel.Connected());
    EXPECT_EQ(port.IsOpen(), keep == 1);
    if (keep == 1) {
      EXPECT_EQ(port.baud, 9600u);
    }
  }
  EXPECT_NE(LogText().find("DeviceLogin: nothing is listening over the serial port"), std::string::npos);
}

// The driver's missing-port code passes through unchanged.
TEST_F(ChannelConnectTest, PortThatCannotBeOpenedGivesTheDriverCode) {
  CorvSerial port(log.get());
  AQUEL_Protocol channel(log.get(), port);
  ConnectRecord record;
  record.portName = "/dev/corv-no-such-port";
  EXPECT_EQ(ChannelConnect(channel, &record), kErrPortMissing);
  EXPECT_FALSE(channel.Connected());
}

// A null name buffer is refused before any port is used.
TEST_F(ChannelConnectTest, LoginNeedsANameBuffer) {
  CorvSerial port(log.get());
  AQUEL_Protocol channel(log.get(), port);
  uint8_t index = 2;
  EXPECT_EQ(DeviceLogin(channel, nullptr, "", &index), kErrMissingArgument);
}

}  // namespace
