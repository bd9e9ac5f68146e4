// The serial driver against a pseudo-terminal whose far end is a scripted peer.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "FileText.h"
#include "PtyPeer.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/CorvSerial.h"
#include "serial/Timing.h"

namespace {

// Each test has a scripted peer at the far end of a pseudo-terminal. It also has a per-test log at
// kLogSerial, so the driver's serial lines can be checked, and a port writing to that log.
class SerialDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    logPath = (std::filesystem::path(::testing::TempDir()) /
               ("serial-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
                  .string();
    std::remove(logPath.c_str());
    log = std::make_unique<CorvLog>(logPath.c_str(), kLogSerial);
    port = std::make_unique<CorvSerial>(log.get());
  }
  void TearDown() override {
    // The port is released before the log file is removed, so whatever it logs on close still goes
    // to an existing log.
    port.reset();
    std::remove(logPath.c_str());
  }
  std::string Log() const { return ReadWholeFile(logPath); }
  void Open() { ASSERT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 9600), corv::kOk); }

  PtyPeer peer;
  std::string logPath;
  std::unique_ptr<CorvLog> log;
  std::unique_ptr<CorvSerial> port;
};

// Rate 0 opens at 9600, and the read buffer is allocated by the open. The success line uses the
// port path as its source.
TEST_F(SerialDriverTest, OpenWithRateZeroUses9600AndLogsIt) {
  ASSERT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 0), corv::kOk);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(port->baud, 9600u);
  ASSERT_NE(port->readBuffer, nullptr);
  EXPECT_NE(Log().find(" - " + peer.SlavePath() +
                       ": DSOpen successfully opened and configured comm port at 9600 baud\r\n"),
            std::string::npos);
}

TEST_F(SerialDriverTest, WriteReachesThePeerAndCountsTheBytes) {
  Open();
  uint32_t written = 0;
  EXPECT_EQ(DSWrite(*port, "get -ver\r", 9, &written), 9);
  EXPECT_EQ(written, 9u);
  EXPECT_EQ(peer.ReadUntil("\r", 2000), "get -ver\r");
  EXPECT_NE(Log().find("DSWrite wrote 9 bytes"), std::string::npos);
}

TEST_F(SerialDriverTest, TerminatorInTheThirdChunkIsFoundAndDeliveredWithoutReadingAgain) {
  Open();
  // Three chunks, 150 ms apart, make "NTB 1.23\r\n>". A fourth, "late", follows 400 ms later.
  peer.Run({{"", "NTB ", 0}, {"", "1.2", 150}, {"", "3\r\n>", 150}, {"", "late", 400}});
  // DSWait gathers the chunks into readBuffer until it sees '>', then marks the answer as pending.
  EXPECT_EQ(DSWait(*port, 2000, '>'), '>');
  EXPECT_TRUE(port->answerPending);

  // The fourth chunk arrives later; the read must deliver the gathered answer only.
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  // Waiting for the late bytes first means the read below has them available. If DSRead still
  // returns 11, it delivered the pending answer without reading the port.
  ASSERT_EQ(WaitForInput(port->fd, 5000), 1);
  char dest[kSerialBufferSize];
  uint32_t count = 0;
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), 11);
  ASSERT_EQ(count, 11u);
  EXPECT_EQ(std::string(dest, count), "NTB 1.23\r\n>");
  EXPECT_FALSE(port->answerPending);

  // The late bytes are still waiting on the port.
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), 4);
  EXPECT_EQ(std::string(dest, count), "late");
}

// A 10-byte destination gets the first 10 bytes of the 25-byte answer. The other 15 are discarded
// and the buffer is emptied, so the next read goes to the port.
TEST_F(SerialDriverTest, ReadWithSmallCapacityCutsTheAnswerAndDropsTheRest) {
  Open();
  const std::string answer = "0123456789abcdefghijklmn>";  // 25 bytes
  ASSERT_TRUE(peer.Write(answer));
  ASSERT_EQ(DSWait(*port, 1000, '>'), '>');
  char dest[10];
  uint32_t count = 0;
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), 10);
  EXPECT_EQ(std::string(dest, count), "0123456789");
  // The other 15 are gone, and the cut answer did not let the read touch the port.
  EXPECT_EQ(port->readBuffer[0], '\0');
  ASSERT_TRUE(peer.Write("x"));
  ASSERT_EQ(WaitForInput(port->fd, 5000), 1);
  char more[64];
  EXPECT_EQ(DSRead(*port, more, sizeof more, &count), 1);
  EXPECT_EQ(std::string(more, count), "x");
}

// A timeout returns 0 no sooner than the given 1000 ms. It adds nothing to the protocol delay
// total, and it logs how many bytes were read without the terminator.
TEST_F(SerialDriverTest, SilentPortTimesOutAfterAtLeastTheTimeout) {
  Open();
  uint32_t start = TickMs();
  uint64_t delaysBefore = ProtocolDelayTotalMs();
  EXPECT_EQ(DSWait(*port, 1000, '>'), 0);
  EXPECT_GE(TickMs() - start, 1000u);
  // The pauses of a long wait are polling, not prescribed delays.
  EXPECT_EQ(ProtocolDelayTotalMs(), delaysBefore);
  EXPECT_NE(Log().find("DSWait read 0 bytes, but never found '>' in "), std::string::npos);
}

// The hook receives each pause slice in milliseconds and still sleeps it. On the third slice it
// makes the peer answer, so a wait that never calls the hook cannot see the answer.
TEST_F(SerialDriverTest, LongWaitKeepsTheWindowAliveAndStillFindsALateAnswer) {
  Open();
  // The answer comes only once the wait has handed the window a few slices of its pause, so it
  // is late whatever the load: a wait that never pauses for the window hears nothing and times out.
  constexpr int kSlicesBeforeAnswer = 3;
  int hookCalls = 0;
  bool answered = false;
  SetEventWaitHook([&](uint32_t ms) {
    if (++hookCalls == kSlicesBeforeAnswer) answered = peer.Write("done>");
    usleep(ms * 1000);
  });
  uint64_t delaysBefore = ProtocolDelayTotalMs();
  int32_t result = DSWait(*port, 5000, '>');
  SetEventWaitHook(nullptr);
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, '>');
  EXPECT_GE(hookCalls, kSlicesBeforeAnswer);
  EXPECT_STREQ(port->readBuffer.get(), "done>");
  EXPECT_EQ(ProtocolDelayTotalMs(), delaysBefore);
}

// Input already waiting returns 1 without a single hook call. An invalid descriptor returns -1.
TEST_F(SerialDriverTest, InputWaitReturnsAtOnceWhenDataIsThere) {
  Open();
  ASSERT_TRUE(peer.Write("x"));
  ASSERT_EQ(WaitForInput(port->fd, 5000), 1);
  int hookCalls = 0;
  SetEventWaitHook([&hookCalls](uint32_t ms) {
    ++hookCalls;
    usleep(ms * 1000);
  });
  EXPECT_EQ(WaitForInput(port->fd, 10000), 1);
  SetEventWaitHook(nullptr);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(WaitForInput(-1, 10), -1);
}

// A device that sends 3000 bytes without '>' fills the buffer, which holds 2047 characters and its
// terminating zero. The wait then ends with 0, well before the 20000 ms timeout.
TEST_F(SerialDriverTest, ATalkingDeviceWithoutTerminatorEndsTheWaitWhenTheBufferIsFull) {
  Open();
  ASSERT_TRUE(peer.Write(std::string(3000, 'a')));
  uint32_t start = TickMs();
  EXPECT_EQ(DSWait(*port, 20000, '>'), 0);
  // Far below the timeout: a full buffer cannot gather the terminator any more.
  EXPECT_LT(TickMs() - start, 10000u);
  EXPECT_EQ(std::strlen(port->readBuffer.get()), kSerialBufferSize - 1);
  EXPECT_NE(Log().find("DSWait read 2047 bytes, but never found '>'"), std::string::npos);
}

// A pseudo-terminal has no modem lines, but the open still succeeds. At kLogError that failure
// leaves the log empty. At kLogSerial it is logged with the platform error.
TEST_F(SerialDriverTest, APseudoTerminalWithoutModemLinesIsNoError) {
  log->SetLevel(kLogError);
  Open();
  EXPECT_EQ(DSClose(*port), corv::kOk);
  EXPECT_EQ(Log(), "");

  log->SetLevel(kLogSerial);
  Open();
  EXPECT_NE(Log().find(" - " + peer.SlavePath() + ": DSOpen could not raise DTR and RTS (error 25)"),
            std::string::npos);
}

// Bytes gathered when a wait times out stay in the buffer and are not marked pending. The next
// read delivers them.
TEST_F(SerialDriverTest, GatheredBytesStayForTheReadWhenTheTerminatorNeverCame) {
  Open();
  ASSERT_TRUE(peer.Write("partial"));
  ASSERT_EQ(WaitForInput(port->fd, 5000), 1);
  EXPECT_EQ(DSWait(*port, 300, '>'), 0);
  EXPECT_FALSE(port->answerPending);
  char dest[64];
  uint32_t count = 0;
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), 7);
  EXPECT_EQ(std::string(dest, count), "partial");
  EXPECT_NE(Log().find("DSWait read 7 bytes, but never found '>'"), std::string::npos) << Log();
}

// Purge drops both the port's waiting input and the buffer, so the read finds nothing.
TEST_F(SerialDriverTest, PurgeDiscardsInputAndTheBuffer) {
  Open();
  ASSERT_TRUE(peer.Write("stale>"));
  ASSERT_EQ(WaitForInput(port->fd, 5000), 1);
  EXPECT_EQ(DSPurge(*port, 1), 0);
  char dest[64];
  uint32_t count = 0;
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), 0);
}

// On a port that is not open, write, wait and read all return kErrNoAnswer and zero their counts.
// They log under the source "CorvSerial", since no port path is known.
TEST_F(SerialDriverTest, OperationsOnAClosedPortAreRefused) {
  char dest[16];
  uint32_t count = 5;
  uint32_t written = 5;
  EXPECT_EQ(DSWrite(*port, "x", 1, &written), corv::kErrNoAnswer);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(DSWait(*port, 100, '>'), corv::kErrNoAnswer);
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), corv::kErrNoAnswer);
  EXPECT_EQ(count, 0u);

  // The same after a port was opened and closed again.
  Open();
  EXPECT_EQ(DSClose(*port), corv::kOk);
  EXPECT_EQ(DSWrite(*port, "x", 1, &written), corv::kErrNoAnswer);
  EXPECT_EQ(DSWait(*port, 100, '>'), corv::kErrNoAnswer);
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), corv::kErrNoAnswer);
  std::string text = Log();
  EXPECT_NE(text.find(" - CorvSerial: DSWrite tried to write to a closed port\r\n"), std::string::npos);
  EXPECT_NE(text.find(" - CorvSerial: DSWait tried to operate on a closed port\r\n"), std::string::npos);
  EXPECT_NE(text.find(" - CorvSerial: DSRead tried to read from a closed port\r\n"), std::string::npos);
}

// The first close frees the buffer and returns kOk. A second close finds nothing to do and returns
// kNothing.
TEST_F(SerialDriverTest, CloseTwiceGivesOneThenZero) {
  Open();
  EXPECT_EQ(DSClose(*port), corv::kOk);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->readBuffer, nullptr);
  EXPECT_EQ(DSClose(*port), corv::kNothing);
  EXPECT_NE(Log().find("DSClose closed comm port"), std::string::npos);
}

// A missing path gives kErrPortMissing and leaves the record closed, so a later close returns
// kNothing.
TEST_F(SerialDriverTest, OpeningAMissingPortFailsAndCloseThenDoesNothing) {
  EXPECT_EQ(DSOpen(*port, "/dev/corv-no-such-port", 9600), corv::kErrPortMissing);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(DSClose(*port), corv::kNothing);
  EXPECT_NE(Log().find("DSOpen failed to open comm port (error 2)"), std::string::npos);
}

// Opening a record that is already open first closes and logs the old descriptor. The new port
// must then carry data.
TEST_F(SerialDriverTest, OpeningAnOpenRecordClosesTheOldPortFirst) {
  Open();
  int oldFd = port->fd;
  Open();
  EXPECT_TRUE(port->IsOpen());
  EXPECT_NE(Log().find("DSOpen found port \"" + std::to_string(oldFd) + "\" already open"),
            std::string::npos);
  // The port is usable after the reopen.
  uint32_t written = 0;
  EXPECT_EQ(DSWrite(*port, "ok", 2, &written), 2);
  EXPECT_EQ(peer.ReadUntil("ok", 2000), "ok");
}

// A second record cannot open a port the first holds. It succeeds once the first has closed.
TEST_F(SerialDriverTest, PortHeldByAnotherRecordIsRefusedAsBusy) {
  Open();
  CorvSerial other(log.get());
  EXPECT_EQ(DSOpen(other, peer.SlavePath().c_str(), 9600), corv::kErrPortBusy);
  EXPECT_FALSE(other.IsOpen());
  // Once released it opens.
  EXPECT_EQ(DSClose(*port), corv::kOk);
  EXPECT_EQ(DSOpen(other, peer.SlavePath().c_str(), 9600), corv::kOk);
}

// The child opens the port and reports the result through "ready". It then holds the port until
// "release" carries a byte, so the parent's open is refused while the child lives.
TEST_F(SerialDriverTest, PortHeldByAnotherProcessIsRefusedAsBusy) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CorvSerial held;
    char status = DSOpen(held, peer.SlavePath().c_str(), 9600) == corv::kOk ? 'y' : 'n';
    (void)!write(ready[1], &status, 1);
    char go;
    (void)!read(release[0], &go, 1);
    // Cleanup only: the test has its verdict.
    (void)DSClose(held);
    _exit(0);
  }
  char status = 0;
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');
  EXPECT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 9600), corv::kErrPortBusy);
  EXPECT_FALSE(port->IsOpen());
  (void)!write(release[1], "g", 1);
  int childStatus = 0;
  waitpid(child, &childStatus, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  // Once the child has closed its port and exited, the same path opens again.
  EXPECT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 9600), corv::kOk);
}

// A regular file and /dev/null both open as files but are refused with kErrNotATty, leaving the
// record closed.
TEST_F(SerialDriverTest, PathsThatAreNoTerminalAreRefused) {
  std::string plain = logPath + ".plain";
  { std::ofstream(plain) << "not a port"; }
  EXPECT_EQ(DSOpen(*port, plain.c_str(), 9600), corv::kErrNotATty);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(DSOpen(*port, "/dev/null", 9600), corv::kErrNotATty);
  EXPECT_FALSE(port->IsOpen());
  std::remove(plain.c_str());
}

// DSHostBaud refuses a record that was never opened. The same rate gives kNothing and a new
// standard rate gives kOk. An odd rate returns the platform error and keeps the old rate.
TEST_F(SerialDriverTest, HostBaudChangesOnlyWhatDiffers) {
  CorvSerial never(log.get());
  EXPECT_EQ(DSHostBaud(never, 57600), corv::kErrNeverOpened);

  Open();
  EXPECT_EQ(DSHostBaud(*port, 9600), corv::kNothing);
  EXPECT_EQ(DSHostBaud(*port, 57600), corv::kOk);
  EXPECT_EQ(port->baud, 57600u);
  EXPECT_EQ(DSHostBaud(*port, 12345), corv::PlatformError(EINVAL));  // not -22, "no answer after all tries"
  EXPECT_EQ(port->baud, 57600u);
  EXPECT_NE(Log().find("DSHostBaud failed to apply new baud rate \"12345\""), std::string::npos);
}

// Reopening the same record at each standard rate works, since an open record is closed first. An
// odd rate fails in configuration with the platform error.
TEST_F(SerialDriverTest, EveryStandardRateOpensAndAnOddOneIsRefused) {
  for (uint32_t rate : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u}) {
    EXPECT_EQ(DSOpen(*port, peer.SlavePath().c_str(), rate), corv::kOk) << rate;
    EXPECT_EQ(port->baud, rate);
  }
  EXPECT_EQ(DSOpen(*port, peer.SlavePath().c_str(), 14400), corv::PlatformError(EINVAL));
  EXPECT_NE(Log().find("DSOpen failed to apply DCB on comm port (error 22)"), std::string::npos);
  // A port that failed its configuration stays in the record, without a buffer, until closed.
  EXPECT_TRUE(port->IsOpen());
  // The port stays open without a buffer, so a wait reports kErrNoMemory until it is closed.
  EXPECT_EQ(DSWait(*port, 100, '>'), corv::kErrNoMemory);
  EXPECT_EQ(DSClose(*port), corv::kOk);
}

// An answer gathered before a close belongs to the old connection: a reopened port never delivers it.
TEST_F(SerialDriverTest, AnAnswerGatheredBeforeACloseIsGoneAfterAReopen) {
  Open();
  ASSERT_TRUE(peer.Write("old>"));
  ASSERT_EQ(DSWait(*port, 1000, '>'), '>');
  EXPECT_EQ(DSClose(*port), corv::kOk);
  Open();
  char dest[16] = {};
  uint32_t count = 99;
  // The reopened port has a fresh buffer. The "old>" gathered earlier is not delivered, and the
  // count is reset to 0.
  EXPECT_EQ(DSRead(*port, dest, sizeof dest, &count), 0);
  EXPECT_EQ(count, 0u);
}

// After the peer hangs up, the wait ends with kErrNoAnswer rather than a timeout result of 0.
TEST_F(SerialDriverTest, ALineThatDropsEndsTheWaitWithAnError) {
  Open();
  peer.Hangup();
  EXPECT_EQ(DSWait(*port, 3000, '>'), corv::kErrNoAnswer);
}

}  // namespace
