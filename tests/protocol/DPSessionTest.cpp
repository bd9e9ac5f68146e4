// The protocol session: connecting and identifying the communication device, the battery and
// logging out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProtocolFixture.h"
#include "common/CorvCodes.h"
#include "protocol/DPSession.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

constexpr const char* kVer = "get -ver\r";
constexpr const char* kNtb = "\rNTB 1.23\r\n>";

// Each test gets a new session on the fixture's log. found receives the identity that DPConnect
// reports.
class DPSessionTest : public ProtocolFixture {
 protected:
  void SetUp() override {
    ProtocolFixture::SetUp();
    session = std::make_unique<DPSession>(log.get());
  }

  // Connects to a peer that answers as an NTB.
  void ConnectNtb() {
    // DPConnect sends the version request twice, once for the login and once for the version
    // reading, so the script has two steps. The last argument is the retry count, which becomes
    // channel->tries.
    peer->Run({{kVer, kNtb, 0}, {kVer, kNtb, 0}});
    ASSERT_EQ(DPConnect(*session, peer->SlavePath().c_str(), 2, 2, &found), kOk);
    ExpectScriptMet();
  }

  std::string Sent() {
    peer->ReadFor(60);
    return peer->Received();
  }

  std::unique_ptr<DPSession> session;
  DeviceIdentity found{};
};

// The channel and the SDI-12 bridge both point at the session's single port. The bridge starts
// with 5 tries and 2000 ms, and no settings have been captured yet.
TEST_F(DPSessionTest, ConstructionWiresTheChannelAndTheBridgeToTheOnePort) {
  EXPECT_EQ(session->channel->status, 1);
  EXPECT_EQ(&session->channel->port, &session->port);
  EXPECT_EQ(session->sdiBridge->port, &session->port);
  EXPECT_EQ(session->sdiBridge->log, log.get());
  EXPECT_EQ(session->sdiBridge->tries, 5u);
  EXPECT_EQ(session->sdiBridge->timeoutMs, 2000u);
  EXPECT_FALSE(session->settingsCaptured);
  EXPECT_EQ(session->savedFlags, 0u);
  EXPECT_EQ(session->loggerSettings.firmwareNumber, 0u);
}

// Each call here is refused before the port is opened. A null or empty path and a null identity
// pointer give missing-argument. 13 retries pass the channel's limit of 12, so its configuration
// refuses them and the log carries that code. Afterwards the port is still closed with no name,
// directTries keeps its default of 3, and the peer has received nothing.
TEST_F(DPSessionTest, MissingArgumentsLeaveThePortAlone) {
  const std::string slave = peer->SlavePath();
  EXPECT_EQ(DPConnect(*session, "", 2, 3, &found), kErrMissingArgument);
  EXPECT_EQ(DPConnect(*session, nullptr, 2, 3, &found), kErrMissingArgument);
  EXPECT_EQ(DPConnect(*session, slave.c_str(), 2, 3, nullptr), kErrMissingArgument);
  // More retries than the channel allows: refused by its configuration.
  EXPECT_EQ(DPConnect(*session, slave.c_str(), 2, 13, &found), kErrOutOfRange);
  EXPECT_NE(LogText().find("DPConnect received error -11 trying to configure AQUEL_Prototcol"), std::string::npos);
  EXPECT_FALSE(session->port.IsOpen());
  EXPECT_TRUE(session->port.portName.empty());
  EXPECT_EQ(session->channel->settings.directTries, 3u);
  EXPECT_EQ(Sent(), "");
}

// From the answer "NTB 1.23", the session takes firmware number 123 and family 8, and keeps the
// version text without its carriage returns and prompt.
TEST_F(DPSessionTest, ConnectsToAnNtb) {
  ConnectNtb();
  EXPECT_EQ(session->deviceType, kTypeNTB);
  EXPECT_EQ(session->identity.typeCode, kTypeNTB);
  EXPECT_EQ(found.typeCode, kTypeNTB);
  EXPECT_EQ(found.firmwareNumber, 123u);
  EXPECT_EQ(session->loggerSettings.family, 8);
  EXPECT_EQ(session->loggerSettings.firmwareNumber, 123u);
  EXPECT_STREQ(session->loggerSettings.versionText, "NTB 1.23");
  EXPECT_TRUE(session->loggerSettings.currentCommandSet);
  EXPECT_EQ(session->channel->tries, 2u);
  EXPECT_NE(LogText().find("DPConnect successfully connected to device"), std::string::npos);
}

TEST_F(DPSessionTest, PortPathIsNeverCut) {
  // A path far beyond the old 12-character limit must reach the driver whole.
  const std::string path = peer->SlavePath();
  // The process id keeps the link name unique. Any leftover from an earlier run is removed first,
  // because symlink fails on an existing name.
  const std::string link = std::string(::testing::TempDir()) + "/corv-proto-a-rather-long-port-link-name-" +
                           std::to_string(::getpid());
  std::remove(link.c_str());
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  peer->Run({{kVer, kNtb, 0}, {kVer, kNtb, 0}});
  EXPECT_EQ(DPConnect(*session, link.c_str(), 2, 2, &found), kOk);
  ExpectScriptMet();
  // portName keeps the link's own path, not the slave it resolves to.
  EXPECT_EQ(session->port.portName, link);
  // Cleanup only: the test has its verdict.
  (void)DPLogout(*session, false);
  std::remove(link.c_str());
}

// Unknown identity text and too-old firmware both use two version steps but log different lines.
// An echoed command uses one step, and an answer starting with "+" means the loader is active. An
// empty script is silence and gives kErrNoDevice.
TEST_F(DPSessionTest, OutcomesAreMappedForTheWorkflow) {
  const struct {
    const char* name;
    std::vector<PtyPeer::Step> script;
    int32_t result;
    const char* logLine;
  } cases[] = {
      {"identity word not in the table", {{kVer, "\rFOO 1.23\r\n>", 0}, {kVer, "\rFOO 1.23\r\n>", 0}},
       kErrWrongDeviceVersion, "DPConnect this device must not be supported"},
      {"firmware below the minimum", {{kVer, "\rTQ30 1.02\r\n>", 0}, {kVer, "\rTQ30 1.02\r\n>", 0}},
       kErrWrongDeviceVersion, "DPConnect this firmware version is not supported"},
      {"echoed commands", {{kVer, "get -ver\r>", 0}}, kErrWrongDeviceVersion,
       "DPConnect this device must not be supported"},
      {"loader active", {{kVer, "+ABCD", 0}}, kErrLoaderActive, "DPConnect found the CorvBSL listening (-80)"},
      {"nothing listening", {}, kErrNoDevice, "DPConnect couldn't connect."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewPeer();
    // Sentinel values of 99 show that a failed connect overwrites neither field.
    session->deviceType = 99;
    session->identity.typeCode = 99;
    peer->Run(c.script);
    EXPECT_EQ(DPConnect(*session, peer->SlavePath().c_str(), 2, 2, &found), c.result);
    ExpectScriptMet();
    EXPECT_NE(LogText().find(c.logLine), std::string::npos);
    // A failed connect leaves what an earlier one found.
    EXPECT_EQ(session->deviceType, 99);
    EXPECT_EQ(session->identity.typeCode, 99);
    // Cleanup only: the test has its verdict.
    (void)DPLogout(*session, false);
  }
}

TEST_F(DPSessionTest, WaitingLoaderIsReportedUnchanged) {
  // A "$" answer on both version steps gives the loader-waiting code unchanged.
  peer->Run({{kVer, "$", 0}, {kVer, "$", 0}});
  EXPECT_EQ(DPConnect(*session, peer->SlavePath().c_str(), 2, 2, &found), kErrLoaderWaiting);
  ExpectScriptMet();
}

TEST_F(DPSessionTest, SilentDeviceIsLoggedIntoAgain) {
  // Login answers, the version reading meets silence (two attempts), a second login answers and
  // the reading is repeated.
  peer->Run({{kVer, kNtb, 0}, {kVer, "", 0}, {kVer, "", 0}, {kVer, kNtb, 0}, {kVer, kNtb, 0}});
  EXPECT_EQ(DPConnect(*session, peer->SlavePath().c_str(), 2, 2, &found), kOk);
  ExpectScriptMet();
  EXPECT_EQ(Count(LogText(), "******: DeviceSettings re-connected to device"), 1);
  EXPECT_EQ(session->deviceType, kTypeNTB);
}

// Leading spaces are allowed ("  5" gives 5). Unparsable text returns kErrNotRecognised and leaves
// the preset -7 untouched. A null pointer is refused.
TEST_F(DPSessionTest, Battery) {
  ConnectNtb();
  const struct {
    std::string answer;
    int32_t result;
    int32_t percent;
  } cases[] = {
      {"\r87\r\n>", kOk, 87},
      {"\r  5\r\n>", kOk, 5},
      {"\rbattery fine\r\n>", kErrNotRecognised, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    peer->Run({{"get -batt\r", c.answer, 0}});
    int32_t percent = -7;
    EXPECT_EQ(DPCheckBattery(*session, &percent), c.result);
    ExpectScriptMet();
    EXPECT_EQ(percent, c.percent);
  }
  EXPECT_NE(LogText().find("DPCheckBattery: 87% battery"), std::string::npos);
  EXPECT_NE(LogText().find("DPCheckBattery failed to parse battery power"), std::string::npos);
  EXPECT_EQ(DPCheckBattery(*session, nullptr), kErrMissingArgument);
}

// With one try and no script, silence returns kErrNoAnswer and overwrites the 50 with -1.
TEST_F(DPSessionTest, BatteryWithoutAnswerGivesMinusOnePercent) {
  ConnectNtb();
  session->channel->tries = 1;
  int32_t percent = 50;
  EXPECT_EQ(DPCheckBattery(*session, &percent), kErrNoAnswer);
  EXPECT_EQ(percent, -1);
}

// Logout is sent only when the device uses login and the caller asks for it, yet the port is
// closed in every case. The step is queued every time, so the script check runs only when the step
// should be used, and the count of what was sent decides the rest.
TEST_F(DPSessionTest, LogoutSendsLogoutOnlyToDevicesThatNeedIt) {
  const struct {
    bool usesLogin;
    bool send;
    int logouts;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.usesLogin) + std::to_string(c.send));
    NewPeer();
    ConnectNtb();
    session->identity.usesLogin = c.usesLogin;
    peer->Run({{"logout\r", "\rbye\r\n>", 0}});
    EXPECT_EQ(DPLogout(*session, c.send), kOk);
    if (c.logouts == 1) ExpectScriptMet();
    EXPECT_EQ(Count(Sent(), "logout\r"), c.logouts);
    EXPECT_FALSE(session->port.IsOpen());
  }
  // The session is already logged out by then, so nothing is done and kNothing is returned.
  EXPECT_EQ(DPLogout(*session, true), kNothing);
}

}  // namespace
