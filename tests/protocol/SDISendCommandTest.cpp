// The bridge's command exchange: wake character, answer, recovery of a silent bridge, and the
// answer's size limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "common/CorvCodes.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

using SDISendCommandTest = BridgeFixture;

TEST_F(SDISendCommandTest, WakeCharacterThenCommandAndAnswer) {
  peer->Run({{"?I!", "013CORVANE HQ-3  388001\r\n", 0}});
  char buffer[300];
  uint32_t capacity = sizeof buffer;
  uint32_t elapsed = 0;
  EXPECT_EQ(SDISendCommand(*sdi, "?I!", buffer, &capacity, &elapsed), 25);
  ExpectScriptMet();
  EXPECT_EQ(Sent(), "|?I!");
  EXPECT_GE(elapsed, 175u);  // the bridge is given its settling time after the wake character
  EXPECT_STREQ(sdi->answer, "013CORVANE HQ-3  388001\r\n");
  EXPECT_EQ(std::string(buffer), sdi->answer);
  EXPECT_EQ(capacity, 25u);
  EXPECT_NE(LogText().find("CorvSDI12: SDISendCommand sent \"?I!\""), std::string::npos);
  EXPECT_NE(LogText().find("SDISendCommand recieved \"013CORVANE"), std::string::npos);
}

TEST_F(SDISendCommandTest, SilentBridgeIsRecovered) {
  // "" stands for a command left unanswered; the peer's "?!" steps are the recovery.
  const struct {
    const char* name;
    uint32_t tries;
    std::vector<PtyPeer::Step> script;
    int32_t result;
    std::string sent;
    std::string buffer;
  } cases[] = {
      {"two silent attempts, recoveries answered",
       2,
       {{"?X4!", "", 0}, {"?!", "0\r\n", 0}, {"?X4!", "", 0}, {"?!", "0\r\n", 0}},
       kErrNoAnswerAllTries,
       "|?X4!|||?!?X4!|||?!",
       ""},
      {"second attempt answered without the wake character",
       3,
       {{"?X4!", "", 0}, {"?!", "0\r\n", 0}, {"?X4!", "0 1 2\r\n", 0}},
       7,
       "|?X4!|||?!?X4!",
       "0 1 2\r\n"},
      {"third attempt answered, with the wake character again",
       5,
       {{"?X4!", "", 0}, {"?!", "0\r\n", 0}, {"?X4!", "", 0}, {"?!", "0\r\n", 0}, {"?X4!", "0 1 2\r\n", 0}},
       7,
       "|?X4!|||?!?X4!|||?!|?X4!",
       "0 1 2\r\n"},
      {"line feed left over from the recovery's answer is dropped",
       3,
       {{"?X4!", "", 0}, {"?!", "0\r", 0}, {"?X4!", "\n0 1 2\r\n", 0}},
       7,
       "|?X4!|||?!?X4!",
       "0 1 2\r\n"},
      {"recovery unanswered", 3, {{"?X4!", "", 0}, {"?!", "", 0}}, kErrNoAnswer, "|?X4!|||?!", ""},
      // The recovery's "?!" answer is no answer to the command.
      {"single attempt unanswered hands back nothing", 1, {{"?X4!", "", 0}, {"?!", "0\r\n", 0}}, 0,
       "|?X4!|||?!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.tries);
    peer->Run(c.script);
    char buffer[300] = "stale";
    uint32_t capacity = sizeof buffer;
    uint32_t elapsed = 0;
    EXPECT_EQ(SDISendCommand(*sdi, "?X4!", buffer, &capacity, &elapsed), c.result);
    ExpectScriptMet();
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(capacity, c.buffer.size());
    // Every silent attempt waits its timeout and three 30 ms wake characters.
    EXPECT_GE(elapsed, 175u + sdi->timeoutMs + 90u);
  }
}

TEST_F(SDISendCommandTest, LateAnswerIsNotTakenForTheNextAttempts) {
  // The answer to the first "?X4!" comes only during the recovery, the recovery's own "?!" answer
  // behind it: soon (within the recovery's wait) or only after it. The retry must take the answer
  // to "?X4!", never the address alone that belongs to "?!".
  const struct {
    const char* name;
    uint32_t recoveryAnswerMs;
  } cases[] = {{"recovery answer soon after", 60}, {"recovery answer after its wait", 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(3);
    peer->Run({{"?X4!", "", 0},
               {"?!", "0 1.5 2.5\r", 100},
               {"", "0\r", c.recoveryAnswerMs},
               {"?X4!", "0 1.5 2.5\r\n", 0}});
    char buffer[300] = "stale";
    uint32_t capacity = sizeof buffer;
    EXPECT_EQ(SDISendCommand(*sdi, "?X4!", buffer, &capacity, nullptr), 11);
    ExpectScriptMet();
    EXPECT_EQ(std::string(buffer), "0 1.5 2.5\r\n");
  }
}

TEST_F(SDISendCommandTest, RepeatedCommandAndWrongShapesAreSkipped) {
  // The relay repeating the command before the answer, and lines of the wrong shape (an address
  // alone for a reading, a reading for "?!") that come before the answer.
  const struct {
    const char* command;
    std::string lines;
    std::string answer;
  } cases[] = {
      {"?X4!", "?X4!0 1.5\r\n", "0 1.5\r\n"},
      {"?X4!", "0\r\n0 1.5\r\n", "0 1.5\r\n"},
      {"?I!", "0\r\n013CORVANE HQ-3  388\r\n", "013CORVANE HQ-3  388\r\n"},
      {"?!", "0 1.5\r\n0\r\n", "0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.lines);
    Reopen(1);
    peer->Run({{c.command, c.lines, 0}});
    char buffer[300] = "stale";
    uint32_t capacity = sizeof buffer;
    EXPECT_EQ(SDISendCommand(*sdi, c.command, buffer, &capacity, nullptr), static_cast<int32_t>(c.answer.size()));
    ExpectScriptMet();
    EXPECT_EQ(std::string(buffer), c.answer);
  }
}

TEST_F(SDISendCommandTest, AnswerSizeLimits) {
  const struct {
    size_t length;  // bytes sent, the last one a carriage return
    int32_t result;
    size_t stored;
  } cases[] = {{256, 256, 256}, {300, 256, 256}, {20, 20, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Reopen();
    const std::string answer = "0" + std::string(c.length - 2, 'x') + "\r";
    peer->Run({{"?X4!", answer, 0}});
    char buffer[400];
    uint32_t capacity = sizeof buffer;
    EXPECT_EQ(SDISendCommand(*sdi, "?X4!", buffer, &capacity, nullptr), c.result);
    ExpectScriptMet();
    EXPECT_EQ(std::string(sdi->answer), answer.substr(0, c.stored));
    EXPECT_EQ(capacity, c.stored);
  }
}

TEST_F(SDISendCommandTest, SmallBufferGetsWhatFitsAndTheFullCount) {
  peer->Run({{"?M!", "0+1.234+5.678\r\n", 0}});
  char buffer[5];
  uint32_t capacity = sizeof buffer;
  EXPECT_EQ(SDISendCommand(*sdi, "?M!", buffer, &capacity, nullptr), 15);
  ExpectScriptMet();
  EXPECT_STREQ(buffer, "0+1.");
  EXPECT_EQ(capacity, 4u);
  EXPECT_NE(LogText().find("DeviceCommand got 11 more bytes than expected (?M!)"), std::string::npos);

  // Without a buffer only the count comes back.
  peer->Run({{"?M!", "0+1\r\n", 0}});
  EXPECT_EQ(SDISendCommand(*sdi, "?M!", nullptr, nullptr, nullptr), 5);
  ExpectScriptMet();
}

TEST_F(SDISendCommandTest, ClosedPortEndsAtOnce) {
  // Cleanup only: the test has its verdict.
  (void)DSClose(*port);
  char buffer[16] = "x";
  uint32_t capacity = sizeof buffer;
  EXPECT_EQ(SDISendCommand(*sdi, "?I!", buffer, &capacity, nullptr), kErrNoAnswer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(capacity, 0u);
  EXPECT_NE(LogText().find("SDISendCommand got unexpected response (-21) from DCommWrite"), std::string::npos);
}

}  // namespace
