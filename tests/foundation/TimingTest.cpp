// The millisecond clock and the responsive delay.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serial/Timing.h"

namespace {

// Removes the hook again however the test ends.
struct HookGuard {
  ~HookGuard() { SetEventWaitHook(nullptr); }
};

// Delays of 100 and 169 ms must not reach the hook. A 170 ms delay must call it with at most 170
// ms and still last the full time.
TEST(TimingTest, DelayCallsTheEventHookOnlyFrom170Ms) {
  HookGuard guard;
  std::vector<uint32_t> calls;
  SetEventWaitHook([&calls](uint32_t ms) {
    calls.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });

  DelayMs(100);
  DelayMs(169);
  EXPECT_TRUE(calls.empty());

  uint32_t start = TickMs();
  DelayMs(170);
  EXPECT_GE(TickMs() - start, 170u);
  ASSERT_FALSE(calls.empty());
  EXPECT_LE(calls.front(), 170u);
}

// With each hook call lasting only 20 ms, a 250 ms delay must keep calling it until the full 250
// ms have passed, so more than one call is needed.
TEST(TimingTest, DelayWaitsTheWholeTimeEvenWhenTheHookReturnsEarly) {
  HookGuard guard;
  int calls = 0;
  // Returns well before its time, as a window's event loop does when an event comes in.
  SetEventWaitHook([&calls](uint32_t) {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  uint32_t start = TickMs();
  DelayMs(250);
  EXPECT_GE(TickMs() - start, 250u);
  EXPECT_GT(calls, 1);
}

TEST(TimingTest, DelayWithoutHookSleepsAndCountsEveryDelay) {
  uint64_t before = ProtocolDelayTotalMs();
  uint32_t start = TickMs();
  DelayMs(20);
  DelayMs(180);
  EXPECT_GE(TickMs() - start, 200u);
  // The total accumulates across tests, so only the difference is checked: 20 + 180 = 200,
  // including the 20 ms delay that is below the hook's threshold.
  EXPECT_EQ(ProtocolDelayTotalMs() - before, 200u);
  EXPECT_EQ(DelayMs(0), 0);
}

TEST(TimingTest, TickDifferencesSurviveTheWrap) {
  struct Case {
    uint32_t start;
    uint32_t now;
    uint32_t elapsed;
  };
  const Case cases[] = {
      {0xFFFFFF00u, 0x00000010u, 0x110u},
      {0xFFFFFFFFu, 0x00000000u, 1u},
      {100u, 350u, 250u},
  };
  for (const Case& c : cases) {
    // Unsigned subtraction wraps modulo 2^32: from 0xFFFFFF00 to 0x10 is 0x100 up to the wrap plus
    // 0x10, giving 0x110.
    EXPECT_EQ(static_cast<uint32_t>(c.now - c.start), c.elapsed) << c.start;
  }
  uint32_t a = TickMs();
  DelayMs(30);
  uint32_t b = TickMs();
  EXPECT_GE(b - a, 30u);
  // A difference that had gone negative would wrap to a huge unsigned value, which this upper
  // bound catches.
  EXPECT_LT(b - a, 60000u);
}

}  // namespace
