// The one exchange the channel, the loader host and the SDI-12 bridge share: stale input is dropped
// before the command goes out, the answer is what came after it, and a failing step is logged once
// with the caller's name.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FileText.h"
#include "PtyPeer.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/CorvSerial.h"
#include "serial/PortExchange.h"

namespace {

class PortExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    logPath = (std::filesystem::path(::testing::TempDir()) /
               ("exchange-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
                  .string();
    std::remove(logPath.c_str());
    log = std::make_unique<CorvLog>(logPath.c_str(), kLogSerial);
    port = std::make_unique<CorvSerial>(log.get());
    who = ExchangeLog{log.get(), kLogProtocol, "Tester", "TestCommand"};
  }
  void TearDown() override {
    port.reset();
    std::remove(logPath.c_str());
  }
  std::string Log() const { return ReadWholeFile(logPath); }

  PtyPeer peer;
  std::string logPath;
  std::unique_ptr<CorvLog> log;
  std::unique_ptr<CorvSerial> port;
  ExchangeLog who;
};

// What the far side sent before the command (a late answer to an earlier one) is never taken for
// the answer to this command.
TEST_F(PortExchangeTest, TheAnswerIsWhatCameAfterTheCommand) {
  ASSERT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 9600), corv::kOk);
  ASSERT_TRUE(peer.Write("stale>"));
  peer.ReadFor(100);
  peer.Run({{"ask\r", "fresh>", 0}});
  char answer[64] = {};
  uint32_t count = 0;
  EXPECT_EQ(DSExchange(*port, "ask\r", 4, true, 2000, '>', answer, sizeof answer - 1, &count, who), '>');
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_EQ(std::string(answer, count), "fresh>");
}

TEST_F(PortExchangeTest, SilenceIsNoTerminatorAndNothingRead) {
  ASSERT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 9600), corv::kOk);
  char answer[16] = {};
  uint32_t count = 7;
  EXPECT_EQ(DSExchange(*port, "ask\r", 4, false, 200, '>', answer, sizeof answer, &count, who), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(peer.ReadUntil("ask\r", 1000), "ask\r");
  EXPECT_EQ(Log().find("got unexpected response"), std::string::npos);
}

// Each failing step is named once, with the caller, the code and the step.
TEST_F(PortExchangeTest, AFailingStepIsLoggedWithTheCallerAndTheStep) {
  char answer[16] = {};
  uint32_t count = 0;
  EXPECT_EQ(DSExchange(*port, "ask\r", 4, false, 200, '>', answer, sizeof answer, &count, who),
            corv::kErrNoAnswer);
  EXPECT_EQ(DSCollect(*port, 200, '>', answer, sizeof answer, &count, who), corv::kErrNoAnswer);
  const std::string text = Log();
  const std::string line = " - Tester: TestCommand got unexpected response (" + std::to_string(corv::kErrNoAnswer) + ")";
  EXPECT_NE(text.find(line + " from DCommWrite\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(line + " from DCommWait\r\n"), std::string::npos) << text;

  ASSERT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 9600), corv::kOk);
  peer.Hangup();
  EXPECT_EQ(DSCollect(*port, 2000, '>', answer, sizeof answer, &count, who), corv::kErrNoAnswer);
}

}  // namespace
