// The loader session on a pseudo-terminal with a scripted far end: command frames, the answer
// rules, finding a loader (BSLCheck), connecting to it (BSLAttach), and borrowing a port.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BslTestUtil.h"
#include "PtyPeer.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/CorvSerial.h"

namespace {

// Each case gets a fresh pseudo-terminal peer, scratch folder, log, host and channel. The host
// reaches the line only through a port it opens itself (BSLCheck) or one lent by the channel
// (Borrow).
class LoaderLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a working pseudo-terminal or scratch folder nothing here can run, so SetUp stops the
    // case at once.
    ASSERT_TRUE(peer.Ok());
    ASSERT_FALSE(dir.Path().empty());
    logPath = dir.File("log.txt");
    // The log goes to a file in the scratch folder, so cases can later search its text for the
    // lines the host writes.
    log = std::make_unique<CorvLog>(logPath.c_str(), kLogSerial);
    host = std::make_unique<CorvBSLHost>(log.get());
    channel = std::make_unique<CorvSerial>(log.get());
  }
  void TearDown() override {
    // The host goes first: after a hand-off its port points at the channel, so this order never
    // leaves the host holding a pointer to a destroyed channel.
    host.reset();
    channel.reset();
  }
  // Lends the channel's open port to the host, as the update does.
  void Borrow(uint32_t tries = 3) {
    // Opens the peer's slave side at 9600 baud, then lends it with progress off and the given try
    // count. Either step failing ends the calling case.
    ASSERT_EQ(DSOpen(*channel, peer.SlavePath().c_str(), 9600), corv::kOk);
    ASSERT_EQ(BSLHandOff(*host, *channel, false, tries), corv::kOk);
  }
  // Rereads the whole log file on every call, so it sees every line written since the host was
  // built.
  std::string Log() const { return ReadWholeFile(logPath); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // The scripted far end: Run sets what it expects and how it answers, Finish says whether the
  // script was met, and Error says what went wrong.
  PtyPeer peer;
  bsltest::ScratchDir dir;
  std::string logPath;
  std::unique_ptr<CorvLog> log;
  std::unique_ptr<CorvBSLHost> host;
  std::unique_ptr<CorvSerial> channel;
};

// --- Frames -------------------------------------------------------------------------------------

TEST_F(LoaderLineTest, FramesCarryLetterFieldsPointChecksumAndCR) {
  // A held port is needed before any command reaches the line.
  Borrow();
  const std::vector<uint32_t> address = {0x8000};
  const std::vector<uint32_t> high = {0x10000};
  const std::vector<uint32_t> erased(16, 0xFFFF);
  const std::string negative(512, '\x80');  // bytes above 0x7F count negative
  struct Case {
    const char* what;
    char letter;
    const std::vector<uint32_t>* values;  // values form when set
    bool fiveDigit;
    std::string data;
    std::string frame;
  };
  // Fields come in two forms: four or five hex digits per value in the values form, raw bytes in
  // the data form. A point, four checksum digits and a carriage return follow. One address 0x8000
  // gives "X8000.014E\r", while 0x10000 needs the five-digit form and gives "X10000.0177\r".
  const Case cases[] = {
      {"g without data", 'g', nullptr, false, "", "g.0095\r"},
      {"one address, four digits", 'X', &address, false, "", "X8000.014E\r"},
      {"one address, five digits", 'X', &high, true, "", "X10000.0177\r"},
      {"sixteen words", 'V', &erased, false, "", "V" + std::string(64, 'F') + ".1204\r"},
      {"address text", '@', nullptr, false, "8000", "@8000.0136\r"},
      {"sum below zero wraps into range", 'W', nullptr, false, negative, "W" + negative + ".0084\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The peer expects this exact frame and replies "+\r"; any other bytes mean the frame was
    // built wrong.
    peer.Run({{c.frame, "+\r", 0}});
    char answer[32];
    uint32_t elapsed = 0;
    // An empty data string is passed as a null pointer with zero length, the shape the 'g' case
    // needs.
    const int32_t result =
        c.values != nullptr
            ? BSLCommand(*host, c.letter, c.values->data(), static_cast<uint32_t>(c.values->size()), '\r', answer,
                         &elapsed, c.fiveDigit)
            : BSLCommand(*host, c.letter, c.data.empty() ? nullptr : c.data.data(),
                         static_cast<uint32_t>(c.data.size()), '\r', answer, &elapsed);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    // A positive result is the answer's length, here the two bytes of "+\r".
    EXPECT_EQ(result, 2);
    EXPECT_STREQ(answer, "+\r");
  }
}

TEST_F(LoaderLineTest, LargestFramesFitTheBuffer) {
  Borrow();
  // 128 four-digit values make 512 field characters and 107 five-digit values make 535. Adding the
  // letter and the six bytes of point, checksum and carriage return gives frames of 519 and 542
  // bytes, which the size check at the end adds up.
  const std::vector<uint32_t> four(128, 0x1234);
  const std::vector<uint32_t> five(107, 0x12345);
  char answer[32];
  uint32_t elapsed = 0;
  // The script names only the closing carriage return, so the frame is checked afterwards by
  // counting everything the peer received.
  peer.Run({{"\r", "+\r", 0}});
  EXPECT_EQ(BSLCommand(*host, 'X', four.data(), 128, '\r', answer, &elapsed, false), 2);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  peer.Run({{"\r", "+\r", 0}});
  EXPECT_EQ(BSLCommand(*host, 'X', five.data(), 107, '\r', answer, &elapsed, true), 2);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  const std::string sent = peer.Received();
  EXPECT_EQ(sent.size(), (1u + 512 + 6) + (1u + 535 + 6));
}

TEST_F(LoaderLineTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  Borrow();
  const std::vector<uint32_t> many(129, 0x1000);
  const std::vector<uint32_t> fiveTooMany(108, 0x1000);
  const uint32_t wide = 0x10000;
  const std::string tooLong(513, 'A');
  char answer[32];
  uint32_t elapsed = 0;
  // Each call breaks one limit and must fail before writing. Refused are: 129 four-digit values
  // (516 characters), 108 five-digit ones (540), 0x10000 in four digits, a null answer buffer,
  // null or zero-length data in the data form, and 513 data bytes.
  EXPECT_EQ(BSLCommand(*host, 'X', many.data(), 129, '\r', answer, &elapsed, false), corv::kErrOutOfRange);
  EXPECT_EQ(BSLCommand(*host, 'X', fiveTooMany.data(), 108, '\r', answer, &elapsed, true), corv::kErrOutOfRange);
  EXPECT_EQ(BSLCommand(*host, 'X', &wide, 1, '\r', answer, &elapsed, false), corv::kErrOutOfRange);
  // Same arguments as the line above but with a null answer buffer: the result is a missing
  // argument, not out of range, so the buffer is checked before the value's range.
  EXPECT_EQ(BSLCommand(*host, 'X', &wide, 1, '\r', nullptr, &elapsed, false), corv::kErrMissingArgument);
  EXPECT_EQ(BSLCommand(*host, 'W', nullptr, 0, '\r', answer, &elapsed), corv::kErrMissingArgument);
  EXPECT_EQ(BSLCommand(*host, '@', "8000", 0, '\r', answer, &elapsed), corv::kErrMissingArgument);
  EXPECT_EQ(BSLCommand(*host, 'W', tooLong.data(), 513, '\r', answer, &elapsed), corv::kErrOutOfRange);
  EXPECT_EQ(BSLCommand(*host, 'g', nullptr, 0, '\r', nullptr, &elapsed), corv::kErrMissingArgument);
  // A short read that stays empty shows none of the refused calls wrote to the line.
  EXPECT_EQ(peer.ReadFor(300), "");
}

// --- Answers ------------------------------------------------------------------------------------

TEST_F(LoaderLineTest, AnswerRulesInTheirOrder) {
  Borrow();
  struct Case {
    bool valuesForm;
    std::string answer;
    int32_t expected;
  };
  // The values form sends 'X' with one address and the data form sends '@' with "8000". A '+' at
  // byte one or two gives the answer's length, refusals give -1, and no answer at all gives
  // kErrNoAnswer. Each form also accepts a few other first bytes, listed per case.
  const Case cases[] = {
      {true, "+\r", 2},
      {true, "x+\r", 3},
      {true, "-+\r", 3},       // a second-byte '+' wins over a first-byte '-'
      {true, "-\r", -1},
      {true, "?\r", -1},
      {true, "e ERROR\r", -1},  // "ERROR" is looked for before 'e'
      {true, "e\r", 2},
      {true, ";\r", 2},
      {true, "z\r", -1},
      {true, "\r", -1},
      {true, "", corv::kErrNoAnswer},
      {false, "+\r", 2},
      {false, "x+\r", 3},
      {false, "?+\r", 3},
      {false, "?\r", -1},
      {false, "-\r", -1},
      {false, "\r", -1},
      {false, "e\r", 2},
      {false, "\xC3\r", 2},
      {false, "\xF0\r", 2},
      {false, ";\r", -1},       // only the values form takes ';'
      {false, "ERROR\r", -1},
      {false, "e", 1},          // no terminator: the wait runs out, the answer still counts
      {false, "+" + std::string(30, 'a') + "\r", 20},  // at most 20 answer bytes
      {false, "", corv::kErrNoAnswer},
  };
  const uint32_t address = 0x8000;
  for (const Case& c : cases) {
    SCOPED_TRACE((c.valuesForm ? "values form, answer \"" : "data form, answer \"") + c.answer + "\"");
    // The far end replies to the closing carriage return with the case's answer, which may be
    // empty.
    peer.Run({{"\r", c.answer, 0}});
    char answer[32];
    uint32_t elapsed = 0;
    const int32_t result = c.valuesForm ? BSLCommand(*host, 'X', &address, 1, '\r', answer, &elapsed, false)
                                        : BSLCommand(*host, '@', "8000", 4, '\r', answer, &elapsed);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    EXPECT_EQ(result, c.expected);
    // Only positive results promise a filled buffer. At most 20 bytes are kept, so the long case
    // compares against the first 20 characters.
    if (result > 0) {
      EXPECT_EQ(std::string(answer), c.answer.substr(0, 20));
    }
  }
  // Written by the cases where the peer says nothing: the wait reports zero bytes, and the command
  // returns kErrNoAnswer.
  EXPECT_TRUE(Logged("BSLCommand got unexpected response (0) from DCommWait"));
}

TEST_F(LoaderLineTest, VectorCommandEndsAtThePlus) {
  Borrow();
  const std::vector<uint32_t> vectors(16, 0x8000);
  peer.Run({{"\r", "+", 0}});
  char answer[32];
  uint32_t elapsed = 0;
  // With '+' as the terminator the wait stops at the plus itself, so the one-byte answer "+" gives
  // 1.
  EXPECT_EQ(BSLCommand(*host, 'V', vectors.data(), 16, '+', answer, &elapsed, false), 1);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

TEST_F(LoaderLineTest, CommandsNeedAHeldPort) {
  char answer[32];
  uint32_t elapsed = 0;
  // With no port held the command fails with kErrNoAnswer before sending anything, and the same
  // holds once the lent port is released.
  EXPECT_EQ(BSLCommand(*host, 'g', nullptr, 0, '\r', answer, &elapsed), corv::kErrNoAnswer);
  Borrow();
  // Cleanup only: the test has its verdict.
  (void)BSLRelease(*host);
  EXPECT_EQ(BSLCommand(*host, 'g', nullptr, 0, '\r', answer, &elapsed), corv::kErrNoAnswer);
  // An empty read confirms that neither call wrote to the line.
  EXPECT_EQ(peer.ReadFor(200), "");
}

TEST_F(LoaderLineTest, LineDroppedUnderTheCommandIsAnError) {
  Borrow();
  // The peer hangs up before the command is sent, so the line fails beneath the command.
  peer.Hangup();
  char answer[32];
  uint32_t elapsed = 0;
  // Any negative code passes; the log line shows the failing response.
  EXPECT_LT(BSLCommand(*host, 'g', nullptr, 0, '\r', answer, &elapsed), 0);
  EXPECT_TRUE(Logged("BSLCommand got unexpected response ("));
}

// --- Finding and connecting to a loader -----------------------------------------------------------

TEST_F(LoaderLineTest, CheckFindsAWaitingLoaderAndKeepsThePort) {
  peer.Run({{"\r", "$", 0}});
  // With no held port BSLCheck opens the named port itself. A "$" reply to the bare carriage
  // return means a loader waiting to connect, reported as kErrLoaderWaiting, and the port stays
  // open and held.
  EXPECT_EQ(BSLCheck(*host, peer.SlavePath().c_str(), 9600), corv::kErrLoaderWaiting);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_TRUE(host->HoldsPort());
  EXPECT_TRUE(host->PortOpen());
  EXPECT_TRUE(Logged("BSLCheck found the CorvBSL waiting for a connection"));

  // The port stays usable until the host lets it go.
  peer.Run({{"\r", "+\r", 0}});
  char answer[32];
  uint32_t elapsed = 0;
  // The command goes through the port that BSLCheck opened.
  EXPECT_EQ(BSLCommand(*host, 'g', nullptr, 0, '\r', answer, &elapsed), 2);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  // Disconnect closes the port the host opened itself. A second disconnect, with nothing held,
  // still returns 0.
  EXPECT_EQ(BSLDisconnect(*host), corv::kOk);
  EXPECT_FALSE(host->HoldsPort());
  EXPECT_FALSE(host->PortOpen());
  EXPECT_EQ(BSLDisconnect(*host), 0);
}

TEST_F(LoaderLineTest, CheckTellsActiveLoaderAndSilenceApart) {
  struct Case {
    std::string answer;
    int32_t expected;
    const char* line;
  };
  // "?\r" marks a loader already active, and an empty reply means none answered. Each case
  // disconnects afterwards, so the next BSLCheck opens the port anew.
  const Case cases[] = {
      {"?\r", corv::kErrLoaderActive, "BSLCheck found the CorvBSL already active"},
      {"", corv::kErrNoAnswer, "BSLCheck didn't get a response from the CorvBSL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    peer.Run({{"\r", c.answer, 0}});
    EXPECT_EQ(BSLCheck(*host, peer.SlavePath().c_str(), 9600), c.expected);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    EXPECT_TRUE(Logged(c.line));
    // Cleanup only: the test has its verdict.
    (void)BSLDisconnect(*host);
  }
}

// A loader left holding part of a frame refuses the frame our carriage return ends; the check asks
// once more and judges the second answer alone.
TEST_F(LoaderLineTest, CheckAsksAgainAfterARefusedPartialFrame) {
  struct Case {
    std::string second;
    int32_t expected;
  };
  // Every script first refuses with "-\r", so only the second reply decides. A second refusal
  // counts as no answer.
  const Case cases[] = {
      {"?\r", corv::kErrLoaderActive},
      {"", corv::kErrNoAnswer},
      {"-\r", corv::kErrNoAnswer},  // asked once more only: a loader that keeps refusing is not found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    peer.Run({{"\r", "-\r", 0}, {"\r", c.second, 0}});
    EXPECT_EQ(BSLCheck(*host, peer.SlavePath().c_str(), 9600), c.expected);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    // Nothing more arrives after the second question, so BSLCheck asks exactly twice.
    EXPECT_EQ(peer.ReadFor(300), "");
    EXPECT_TRUE(Logged("BSLCheck heard a refused frame, asking again"));
    // Cleanup only: the test has its verdict.
    (void)BSLDisconnect(*host);
  }
}

TEST_F(LoaderLineTest, CheckUsesAHeldPortAndReportsOpenErrors) {
  Borrow();
  // Held: the name is not opened again; the rate is set on the held port.
  peer.Run({{"\r", "$", 0}});
  // The path does not exist, yet the check succeeds: the borrowed port is used and the name is
  // never opened.
  EXPECT_EQ(BSLCheck(*host, "/nonexistent/port", 9600), corv::kErrLoaderWaiting);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  // Cleanup only: the test has its verdict.
  (void)BSLRelease(*host);

  // After the release nothing is held, so the name is opened. That fails with kErrPortMissing and
  // leaves nothing held.
  EXPECT_EQ(BSLCheck(*host, "/nonexistent/port", 9600), corv::kErrPortMissing);
  EXPECT_FALSE(host->HoldsPort());
  EXPECT_TRUE(Logged("BSLCheck received error while opening serial port (-2)"));
  // An empty name is refused before any open.
  EXPECT_EQ(BSLCheck(*host, "", 9600), corv::kErrMissingArgument);
}

TEST_F(LoaderLineTest, AttachConnectsOrFindsTheLoaderActive) {
  struct Case {
    const char* what;
    std::vector<PtyPeer::Step> script;
    uint32_t tries;
    int32_t expected;
    const char* line;
  };
  // Each try sends a carriage return, and on "$" the connect letter 'P'. "#" means connected, any
  // other reply starts another try, up to host->tries. "?\r" means already active and counts as
  // success. With two tries, two refused connects give kErrLoaderConnect and two silent tries give
  // kErrNoAnswerAllTries.
  const Case cases[] = {
      {"waiting loader connects", {{"\r", "$", 0}, {"P", "#", 0}}, 3, corv::kOk, "BSLAttach successful (1 tries)"},
      {"second attempt connects", {{"\r", "$", 0}, {"P", "x", 0}, {"\r", "$", 0}, {"P", "#", 0}}, 3, corv::kOk,
       "BSLAttach successful (2 tries)"},
      {"already active", {{"\r", "?\r", 0}}, 3, corv::kOk, "BSLAttach found the CorvBSL already active"},
      {"connect refused", {{"\r", "$", 0}, {"P", "x", 0}, {"\r", "$", 0}, {"P", "x", 0}}, 2,
       corv::kErrLoaderConnect, "BSLAttach failed with error -110"},
      {"silence", {}, 2, corv::kErrNoAnswerAllTries, "BSLAttach failed with error -22"},
  };
  Borrow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tries are set on the host directly, so each case runs with its own count.
    host->tries = c.tries;
    peer.Run(c.script);
    EXPECT_EQ(BSLAttach(*host), c.expected);
    EXPECT_TRUE(peer.Finish()) << peer.Error();
    EXPECT_TRUE(Logged(c.line));
    // Drains whatever the host sent after the script ended, so it does not reach the next case's
    // script.
    peer.ReadFor(50);
  }
  // An active loader is not sent the connect letter.
  const std::string sent = peer.Received();
  // 'P' counts per case: one for the first connect, two for the retry, none for the active loader,
  // and one per try in the refused case and in the silent one as well.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'P'), 1 + 2 + 0 + 2 + 2);
}

TEST_F(LoaderLineTest, AttachNeedsAHeldPort) {
  // With no port held, BSLAttach returns kErrNoAnswer and logs the failure.
  EXPECT_EQ(BSLAttach(*host), corv::kErrNoAnswer);
  EXPECT_TRUE(Logged("BSLAttach failed with error -21"));
}

// --- Borrowing a port ---------------------------------------------------------------------------

TEST_F(LoaderLineTest, HandOffLendsThePortAndReleaseGivesItBack) {
  ASSERT_EQ(DSOpen(*channel, peer.SlavePath().c_str(), 9600), corv::kOk);
  // Lent with progress on and zero tries: the host takes the channel's port and sends nothing.
  ASSERT_EQ(BSLHandOff(*host, *channel, true, 0), corv::kOk);
  EXPECT_EQ(host->port, channel.get());
  // A zero try count is taken as 3.
  EXPECT_EQ(host->tries, 3u);
  EXPECT_TRUE(host->progress);
  EXPECT_EQ(peer.ReadFor(100), "");  // nothing is sent

  // Release drops the host's hold but leaves the channel open; the write below shows the line
  // still works through the channel.
  EXPECT_EQ(BSLRelease(*host), corv::kOk);
  EXPECT_FALSE(host->HoldsPort());
  EXPECT_TRUE(channel->IsOpen());
  uint32_t written = 0;
  EXPECT_EQ(DSWrite(*channel, "[", 1, &written), 1);
  EXPECT_EQ(peer.ReadUntil("[", 1000), "[");
}

// A port the host opened itself is closed when another is lent, so it is not held for good.
TEST_F(LoaderLineTest, OwnPortIsClosedWhenAPortIsLent) {
  peer.Run({{"\r", "$", 0}});
  // BSLCheck opens the peer's port itself and keeps it.
  ASSERT_EQ(BSLCheck(*host, peer.SlavePath().c_str(), 9600), corv::kErrLoaderWaiting);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  CorvSerial later(log.get());
  // A second open of the same device is refused while the host holds it.
  EXPECT_EQ(DSOpen(later, peer.SlavePath().c_str(), 9600), corv::kErrPortBusy);

  PtyPeer other;
  ASSERT_TRUE(other.Ok());
  ASSERT_EQ(DSOpen(*channel, other.SlavePath().c_str(), 9600), corv::kOk);
  // Lending another port makes the host close the one it opened, so the first device can then be
  // opened again.
  ASSERT_EQ(BSLHandOff(*host, *channel, false, 3), corv::kOk);
  EXPECT_EQ(host->port, channel.get());
  EXPECT_EQ(DSOpen(later, peer.SlavePath().c_str(), 9600), corv::kOk);
}

// The host must not close a port its owner still uses, also when it is let go without a release.
TEST_F(LoaderLineTest, BorrowedPortOutlivesTheHost) {
  Borrow();
  // Disconnecting a borrowed port returns 0 and leaves the port to its owner, so the next Borrow
  // can lend it again.
  EXPECT_EQ(BSLDisconnect(*host), 0);
  Borrow();
  // The host is destroyed while still holding the borrowed port; the channel must still write
  // afterwards.
  host.reset();
  uint32_t written = 0;
  EXPECT_EQ(DSWrite(*channel, "`", 1, &written), 1);
  EXPECT_EQ(peer.ReadUntil("`", 1000), "`");
}

}  // namespace
