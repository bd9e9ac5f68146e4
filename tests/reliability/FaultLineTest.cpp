// The fault line's moment triggers and its late and repeated answers, with a scripted far end for
// the device and the test itself as the host: the fault must take exactly the answer it is aimed at,
// once, and a late answer must come after the host has moved on.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "FaultLine.h"
#include "PtyPeer.h"

namespace {

// The updater's end of the line: the port, raw.
class Host {
 public:
  explicit Host(const std::string& path) { Open(path); }
  ~Host() { Close(); }
  void Open(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const std::string& text) { ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // What arrives within `ms`, or until `until` has come (when given).
  std::string Read(int ms, const std::string& until = "") {
    std::string got;
    for (int waited = 0; waited < ms; waited += 10) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buffer[256];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
      }
      if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
  }

 private:
  int fd_ = -1;
};

struct Rig {
  PtyPeer device;
  FaultLine line{device.SlavePath()};
  Rig() {
    std::string error;
    EXPECT_TRUE(device.Ok());
    EXPECT_TRUE(line.Start(&error)) << error;
  }
  // The device answers three commands; the second is the one the faults aim at.
  void AnswerThree() {
    device.Run({{"ab\r", "A>"}, {"cd\r", "C>"}, {"ef\r", "E>"}});
  }
};

LineTrigger AtByte(uint64_t n) {
  LineTrigger t;
  t.atByte = n;
  return t;
}

struct AnswerCase {
  const char* name;
  LineFault fault;
  const char* secondAnswer;  // what the host hears right after sending "cd\r"
};

class ByteTrigger : public ::testing::TestWithParam<AnswerCase> {};

// Byte 5 is the 'd' of "cd\r": the answer to that command is hit, the one before and the one after
// are not.
TEST_P(ByteTrigger, HitsOnlyTheAnswerToTheCommandThatByteBelongsTo) {
  Rig rig;
  rig.line.Arm(GetParam().fault, AtByte(5), "ERR>", nullptr);
  rig.AnswerThree();
  Host host(rig.line.PortPath());
  ASSERT_TRUE(host.ok());
  host.Send("ab\r");
  EXPECT_EQ(host.Read(3000, "A>"), "A>");
  EXPECT_FALSE(rig.line.Fired());
  host.Send("cd\r");
  const std::string expected = GetParam().secondAnswer;
  // Read on a little past the expected answer: nothing else may follow it.
  EXPECT_EQ(host.Read(expected.empty() ? 300 : 3000, expected) + host.Read(300), expected);
  EXPECT_TRUE(rig.line.Fired());
  EXPECT_NE(rig.line.FiredWhere().find("host byte 5"), std::string::npos) << rig.line.FiredWhere();
  host.Send("ef\r");
  EXPECT_EQ(host.Read(3000, "E>"), "E>");
  EXPECT_TRUE(rig.device.Finish()) << rig.device.Error();
}

INSTANTIATE_TEST_SUITE_P(Faults, ByteTrigger,
                         ::testing::Values(AnswerCase{"no_answer", LineFault::kNoAnswer, ""},
                                           AnswerCase{"garbled", LineFault::kGarbled, "B?"},
                                           AnswerCase{"error", LineFault::kError, "ERR>"},
                                           AnswerCase{"repeated", LineFault::kRepeated, "C>C>"}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The late answer misses its command's wait and arrives after the next command's answer, where a
// host that does not check what it reads takes it for the answer to something else.
TEST(LateAnswer, ArrivesWholeAfterTheNextCommandsAnswer) {
  Rig rig;
  rig.line.Arm(LineFault::kLate, AtByte(5), "", nullptr, 800);
  rig.AnswerThree();
  Host host(rig.line.PortPath());
  host.Send("ab\r");
  EXPECT_EQ(host.Read(3000, "A>"), "A>");
  host.Send("cd\r");
  EXPECT_EQ(host.Read(300), "");
  host.Send("ef\r");
  std::string later = host.Read(5000, "C>");
  EXPECT_EQ(later, "E>C>");
}

TEST(LateAnswer, IsLostWhenTheHostLetsGoOfThePortBeforeItComes) {
  Rig rig;
  rig.line.Arm(LineFault::kLate, AtByte(1), "", nullptr, 600);
  rig.device.Run({{"ab\r", "A>"}, {"cd\r", "C>"}});
  {
    Host host(rig.line.PortPath());
    host.Send("ab\r");
    EXPECT_EQ(host.Read(200), "");
  }
  usleep(900000);
  Host again(rig.line.PortPath());
  again.Send("cd\r");
  EXPECT_EQ(again.Read(1500), "C>");
}

// A time trigger calls the updater's signaller once, the moment comes, and leaves the bytes alone.
TEST(TimeTrigger, SignalsOnceAndPassesEveryByte) {
  Rig rig;
  std::atomic<int> calls{0};
  LineTrigger at;
  at.atMs = 400;
  rig.line.Arm(LineFault::kSignal, at, "", [&calls] { ++calls; });
  rig.device.Run({{"ab\r", "A>"}, {"cd\r", "C>"}});
  Host host(rig.line.PortPath());
  host.Send("ab\r");
  EXPECT_EQ(host.Read(3000, "A>"), "A>");
  EXPECT_EQ(calls.load(), 0) << "struck before its time";
  for (int i = 0; i < 300 && calls.load() == 0; ++i) usleep(10000);
  EXPECT_EQ(calls.load(), 1);
  host.Send("cd\r");
  EXPECT_EQ(host.Read(3000, "C>"), "C>");
  usleep(100000);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(rig.device.Finish()) << rig.device.Error();
}

// A time trigger with an answer fault takes the command under way (or the next): here the device
// answers only after the moment has come.
TEST(TimeTrigger, TakesTheAnswerOfTheCommandUnderWay) {
  Rig rig;
  LineTrigger at;
  at.atMs = 100;
  rig.line.Arm(LineFault::kNoAnswer, at, "", nullptr);
  rig.device.Run({{"ab\r", "A>", 600}, {"cd\r", "C>"}});
  Host host(rig.line.PortPath());
  host.Send("ab\r");
  EXPECT_EQ(host.Read(1500), "");
  EXPECT_TRUE(rig.line.Fired());
  host.Send("cd\r");
  EXPECT_EQ(host.Read(3000, "C>"), "C>");
}

}  // namespace
