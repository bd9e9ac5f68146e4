// One command and its answer: attempts, echo, device errors, the prompt-only answer and the cut to
// the caller's capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProtocolFixture.h"
#include "common/CorvCodes.h"
#include "protocol/AQUEL_Protocol.h"

using namespace corv;

namespace {

// Each test gets a serial port opened on the peer's pseudo-terminal and a channel writing through
// it; declared after the port, the channel is destroyed first and never outlives the port it holds
// by reference.
class DeviceCommandTest : public ProtocolFixture {
 protected:
  void SetUp() override {
    ProtocolFixture::SetUp();
    port = std::make_unique<CorvSerial>(log.get());
    channel = std::make_unique<AQUEL_Protocol>(log.get(), *port);
    ASSERT_EQ(DSOpen(*port, peer->SlavePath().c_str(), 9600), 1);
    channel->settings.extraTimeout = kPeerSlackMs;
  }
  std::unique_ptr<CorvSerial> port;
  std::unique_ptr<AQUEL_Protocol> channel;
};

constexpr const char* kCmd = "get -ver\r";

// Results count the answer's bytes: carriage return, NTB 1.23, CR LF and prompt make 1+8+2+1 = 12.
// An echo or a prompt-only answer ends after one attempt, device errors and silence use all three,
// and an answer after one ERROR ends on the second.
TEST_F(DeviceCommandTest, AttemptsAndAnswerKinds) {
  // An empty answer string stands for an attempt the device leaves unanswered.
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int32_t result;
    int writes;
    std::string buffer;
  } cases[] = {
      {"plain answer", {"\rNTB 1.23\r\n>"}, 12, 1, "\rNTB 1.23\r\n>"},
      {"echo ends at once", {"get -ver\r\r>"}, kErrEcho, 1, ""},
      {"ERROR on every attempt", {"ERROR\r\n>", "ERROR\r\n>", "ERROR\r\n>"}, kErrDeviceError, 3, ""},
      {"question mark", {"?\r\n>", "?\r\n>", "?\r\n>"}, kErrDeviceError, 3, ""},
      {"Unsupported", {"Unsupported\r\n>", "Unsupported\r\n>", "Unsupported\r\n>"}, kErrDeviceError, 3, ""},
      {"ERROR then an answer", {"ERROR\r\n>", "\r42\r\n>"}, 6, 2, "\r42\r\n>"},
      {"prompt only", {"\r\r>"}, kErrPromptOnly, 1, "\r\r>"},
      {"never answered", {"", "", ""}, kErrNoAnswer, 3, ""},
      {"silence around an error", {"", "ERROR\r\n>", ""}, kErrNoAnswerAllTries, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PtyPeer::Step> steps;
    for (const auto& a : c.answers) steps.push_back({kCmd, a, 0});
    peer->Run(steps);
    channel->tries = 3;
    // Silence-only scripts get no slack, so each empty attempt of "never answered" waits just its
    // 300 ms window.
    channel->settings.extraTimeout = PeerSlackFor(c.answers);
    // The stale text shows the call rewrites the buffer on every outcome; capacity goes in as the
    // buffer size and comes back as the bytes stored.
    char buffer[64] = "stale";
    uint32_t capacity = sizeof buffer;
    uint32_t elapsed = 0;
    const int32_t r = DeviceCommand(*channel, kCmd, '>', 300, buffer, &capacity, &elapsed);
    ExpectScriptMet();
    peer->ReadFor(60);
    const std::string sent = peer->Received();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(capacity, c.buffer.size());
    // Each attempt writes the whole command once, so its count in what the peer received is the
    // number of attempts.
    EXPECT_EQ(Count(sent, kCmd), c.writes) << sent;
    // Start the next case with a fresh count of what the host sent.
    NewPeer();
    // The new pseudo-terminal has its own slave path, so the port must be opened on it again.
    ASSERT_EQ(DSOpen(*port, peer->SlavePath().c_str(), 9600), 1);
  }
  // The log grows across all cases; the echo and prompt-only cases must each have left their line.
  EXPECT_NE(LogText().find("DeviceCommand is hearing echoed commands -- device is broken? Relay active?"),
            std::string::npos);
  EXPECT_NE(LogText().find("DeviceCommand: device returned empty answer"), std::string::npos);
}

TEST_F(DeviceCommandTest, AnswerLongerThanCapacityIsCutAndLogged) {
  const std::string answer = "\r0123456789abcdefghijklmnop\r\n>";  // 30 bytes
  ASSERT_EQ(answer.size(), 30u);
  peer->Run({{kCmd, answer, 0}});
  char buffer[64];
  uint32_t capacity = 10;
  const int32_t r = DeviceCommand(*channel, kCmd, '>', 500, buffer, &capacity, nullptr);
  ExpectScriptMet();
  // The full length 30 comes back though only 9 bytes and the terminating null fit in 10; the log
  // reports the 30 - 9 = 21 bytes left out.
  EXPECT_EQ(r, 30);
  EXPECT_EQ(capacity, 9u);
  EXPECT_EQ(std::string(buffer), answer.substr(0, 9));
  EXPECT_NE(LogText().find("DeviceCommand got 21 more bytes than expected (get -ver"), std::string::npos);
}

TEST_F(DeviceCommandTest, NoBufferStillCountsTheAnswer) {
  peer->Run({{"get -batt\r", "\r87\r\n>", 0}});
  EXPECT_EQ(DeviceCommand(*channel, "get -batt\r", '>', 500, nullptr, nullptr, nullptr), 6);
  ExpectScriptMet();
  // Without buffer or capacity the answer is still counted (6 bytes) and kept in the channel's own
  // answer field.
  EXPECT_STREQ(channel->answer, "\r87\r\n>");
}

TEST_F(DeviceCommandTest, ClosedPortFailsAtOnceWithTheDriverCode) {
  // Cleanup only: the test has its verdict.
  (void)DSClose(*port);
  char buffer[16] = "x";
  uint32_t capacity = sizeof buffer;
  // The failed write's driver code reaches only the log; the caller gets kErrNoAnswer with buffer
  // and capacity emptied.
  EXPECT_EQ(DeviceCommand(*channel, kCmd, '>', 100, buffer, &capacity, nullptr), kErrNoAnswer);
  EXPECT_EQ(capacity, 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_NE(LogText().find("DeviceCommand got unexpected response (-21) from DCommWrite"), std::string::npos);
}

}  // namespace
