// The loader's receiver and a frame left incomplete: a host cut off in the middle of a frame must not
// leave the next host's first carriage return ending a stale frame, while a frame whose bytes keep
// coming (however slowly within the gap) is taken whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FaultPlan.h"
#include "Flash.h"
#include "Journal.h"
#include "Loader.h"
#include "LoaderFrame.h"
#include "SimConfig.h"
#include "Wire.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Collect : corvsim::Wire {
  std::string sent;
  void Send(const std::string& bytes, double) override { sent += bytes; }
};

// A connected loader on a clock the test moves.
class LoaderGap : public ::testing::Test {
 protected:
  void SetUp() override {
    flash.InstallDefaultApplication(false);
    loader.now = [this] { return clock; };
    loader.SetState(corvsim::LoaderState::Connected);
  }
  // Feeds `text` at the present clock and returns what the loader answered to it.
  std::string Feed(const std::string& text) {
    wire.sent.clear();
    for (char c : text) loader.Feed(static_cast<uint8_t>(c), wire);
    return wire.sent;
  }
  void Wait(int ms) { clock += milliseconds(ms); }
  bool Journalled(const std::string& line) const {
    for (const std::string& c : journal.commands) {
      if (c == line) return true;
    }
    return false;
  }

  corvsim::Flash flash;
  corvsim::Journal journal;
  corvsim::FaultConfig faultConfig;
  corvsim::FaultPlan plan{faultConfig, journal};
  corvsim::TimingConfig timing;  // frame gap 1000 ms
  corvsim::Loader loader{flash, journal, plan, timing};
  Collect wire;
  Clock::time_point clock = Clock::time_point() + std::chrono::hours(1);
};

TEST_F(LoaderGap, FrameLeftIncompleteIsDroppedAndTheNextCarriageReturnFindsTheLoaderListening) {
  const std::string erase = corvsim::BuildLoaderFrame('X', "8000");  // "X8000.014E\r"
  EXPECT_EQ(Feed(erase.substr(0, 4)), "");  // "X800": the host is cut off here
  Wait(1001);
  // The next host's loader check meets an empty receiver, as after any complete frame.
  EXPECT_EQ(Feed("\r"), "?\r");
  EXPECT_TRUE(Journalled("bsl dropped X800"));
  EXPECT_EQ(journal.segmentsErased, 0u);
  EXPECT_EQ(journal.badFrames, 0u);
  EXPECT_TRUE(flash.CrcMatches());

  // A stale partial frame does not swallow a connect either.
  EXPECT_EQ(Feed(erase.substr(0, 3)), "");
  Wait(5000);
  EXPECT_EQ(Feed("P"), "#");
  // Nor does it corrupt the next whole frame.
  EXPECT_EQ(Feed(erase.substr(0, 2)), "");
  Wait(2000);
  EXPECT_EQ(Feed(erase), "+\r");
  EXPECT_EQ(journal.segmentsErased, 1u);
}

TEST_F(LoaderGap, FrameWhoseBytesKeepComingWithinTheGapIsTakenWhole) {
  const std::string erase = corvsim::BuildLoaderFrame('X', "8000");
  for (char c : erase) {
    Wait(999);  // each byte late, none beyond the gap
    const std::string answer = Feed(std::string(1, c));
    if (c != '\r') EXPECT_EQ(answer, "");
    else EXPECT_EQ(answer, "+\r");
  }
  EXPECT_EQ(journal.segmentsErased, 1u);
  EXPECT_EQ(journal.badFrames, 0u);
}

TEST_F(LoaderGap, WithoutAGapThePartialFrameWaitsForItsCarriageReturn) {
  timing.frameGapMs = 0;  // as for a person typing frames at a terminal
  EXPECT_EQ(Feed("X800"), "");
  Wait(60000);
  EXPECT_EQ(Feed("\r"), "-\r");  // "X800" ended by the carriage return: a bad frame
  EXPECT_EQ(journal.badFrames, 1u);
  EXPECT_EQ(Feed("\r"), "?\r");  // and then the receiver is empty again
}

}  // namespace
