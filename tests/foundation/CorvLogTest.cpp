// The diagnostics log: line format, level filter, size and tail cut.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FileText.h"
#include "log/CorvLog.h"

namespace {

// Opens in binary mode with truncation, so the test text, including its CR LF pairs, lands in the
// file byte for byte and replaces any earlier content.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The month is zero-based and the year is counted from 1900, as std::tm expects. For example,
// FixedTime(3, 2, 2026, 7, 5, 9) is 3 March 2026 at 7:05:09, which the first test expects to read
// "3 Mar 2026 7:05:09". Weekday, day of year and DST are left at zero.
std::tm FixedTime(int day, int month, int year, int hour, int minute, int second) {
  std::tm t{};
  t.tm_mday = day;
  t.tm_mon = month;
  t.tm_year = year - 1900;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Each test gets its own folder, named by process id and test name, so tests and concurrent runs
// never share a log file.
class CorvLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("corvlog-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier, interrupted run with the same process id and name may have left
    // behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "CorvBSL Firmware Updater.errors.txt").string();
  }
  void TearDown() override {
    // The error_code overload keeps TearDown from throwing if the folder is already gone.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::filesystem::path dir;
  std::string path;
};

// Shows the whole line format. The day and hour are not padded, the month is a three-letter name,
// and " - " comes before the source and ": " before the message. Each line ends in CR LF. Print's
// return value, the file size and GetSize all agree on the byte count.
TEST_F(CorvLogTest, LineHasStampSourceMessageAndCrLf) {
  CorvLog log(path.c_str(), kLogProtocol);
  log.SetClock([] { return FixedTime(3, 2, 2026, 7, 5, 9); });
  int written = log.Print(kLogError, "CorvBSL", "BSLEraseFlash failed with error %d (%ld s)", -21, 4L);
  const std::string expected = "3 Mar 2026 7:05:09 - CorvBSL: BSLEraseFlash failed with error -21 (4 s)\r\n";
  EXPECT_EQ(ReadWholeFile(path), expected);
  EXPECT_EQ(written, static_cast<int>(expected.size()));
  EXPECT_EQ(log.GetSize(), static_cast<long>(expected.size()));
}

// Month 0 becomes Jan and month 11 becomes Dec. Hour 9 stays "9" while minute 5 and second 3
// become "05" and "03".
TEST_F(CorvLogTest, StampPadsMinutesAndSecondsOnly) {
  CorvLog log(path.c_str(), kLogError);
  log.SetClock([] { return FixedTime(1, 0, 2026, 9, 5, 3); });
  log.Print(kLogError, "s", "a");
  log.SetClock([] { return FixedTime(31, 11, 2025, 23, 59, 58); });
  log.Print(kLogError, "s", "b");
  EXPECT_EQ(ReadWholeFile(path), "1 Jan 2026 9:05:03 - s: a\r\n31 Dec 2025 23:59:58 - s: b\r\n");
}

// The source is written verbatim, so a source ending in ':' gives "::". A bare "\n" inside the
// message is not turned into CR LF. A 5000-character argument is not truncated.
TEST_F(CorvLogTest, MessageLineFeedsAndLongTextAreWrittenUnchanged) {
  CorvLog log(path.c_str(), kLogError);
  log.SetClock([] { return FixedTime(1, 0, 2026, 0, 0, 0); });
  std::string longText(5000, 'x');
  log.Print(kLogError, "ErrorOK Told User:", "line one\nline two");
  log.Print(kLogError, "src", "%s", longText.c_str());
  EXPECT_EQ(ReadWholeFile(path), "1 Jan 2026 0:00:00 - ErrorOK Told User:: line one\nline two\r\n"
                                 "1 Jan 2026 0:00:00 - src: " + longText + "\r\n");
}

TEST_F(CorvLogTest, LevelsFilterLines) {
  struct Case {
    uint32_t logLevel;
    uint32_t lineLevel;
    bool written;
  };
  const Case cases[] = {
      {1, 30, false}, {30, 30, true},  {30, 40, false}, {40, 40, true}, {0, 1, false},
      {0, 0, false},  {1, 1, true},    {10, 1, true},   {10, 30, false}, {40, 10, true},
  };
  for (const Case& c : cases) {
    // Each row starts without a file, so GetSize > 0 reflects that row's Print alone.
    std::remove(path.c_str());
    CorvLog log(path.c_str(), c.logLevel);
    int written = log.Print(c.lineLevel, "src", "text");
    EXPECT_EQ(written > 0, c.written) << "log " << c.logLevel << " line " << c.lineLevel;
    EXPECT_EQ(log.GetSize() > 0, c.written) << "log " << c.logLevel << " line " << c.lineLevel;
  }
}

// A level outside 0, 1, 10, 30 and 40 falls back to kLogError in the constructor. SetLevel refuses
// it and keeps the level it had.
TEST_F(CorvLogTest, UnknownLevelsAreReplacedOrRefused) {
  CorvLog log(path.c_str(), 25);
  EXPECT_EQ(log.Level(), kLogError);
  EXPECT_TRUE(log.SetLevel(kLogProtocol));
  EXPECT_FALSE(log.SetLevel(25));
  EXPECT_EQ(log.Level(), kLogProtocol);
  for (uint32_t level : {0u, 1u, 10u, 30u, 40u}) {
    EXPECT_TRUE(log.SetLevel(level));
    EXPECT_EQ(CorvLog(path.c_str(), level).Level(), level);
  }
}

// With no name or an empty one the log uses "error.txt". Construction does not create the file,
// and GetSize is negative while the file is absent.
TEST_F(CorvLogTest, DefaultNameAndUntouchedFileAtConstruction) {
  EXPECT_EQ(CorvLog().FileName(), "error.txt");
  EXPECT_EQ(CorvLog("").FileName(), "error.txt");
  CorvLog log(path.c_str(), kLogProtocol);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_LT(log.GetSize(), 0);
}

// When the folder is missing, Print reports 0 bytes instead of an error, and KeepTail reports
// failure.
TEST_F(CorvLogTest, UnwritableFolderReturnsZeroAndNeverFails) {
  CorvLog log((dir / "missing" / "log.txt").string().c_str(), kLogSerial);
  EXPECT_EQ(log.Print(kLogError, "src", "lost"), 0);
  EXPECT_LT(log.GetSize(), 0);
  EXPECT_FALSE(log.KeepTail(100));
}

// A file of 10000 bytes is below the 32768 limit, so it is kept unchanged and KeepTail still
// succeeds.
TEST_F(CorvLogTest, KeepTailLeavesASmallerFileAlone) {
  std::string text;
  while (text.size() < 10000) text += "a line of the log\r\n";
  text.resize(10000);
  WriteFile(path, text);
  CorvLog log(path.c_str());
  EXPECT_TRUE(log.KeepTail(32768));
  EXPECT_EQ(ReadWholeFile(path), text);
}

TEST_F(CorvLogTest, ALineLoggedDuringACutIsKept) {
  // An update run logs while the window cuts the log for the feedback form: no line may fall
  // between the copy of the tail and the replacement of the file.
  constexpr long kTail = 256 * 1024;
  std::string padding;
  while (padding.size() < static_cast<size_t>(kTail) + 4096) padding += "padding line of the log\r\n";
  WriteFile(path, padding);
  CorvLog log(path.c_str(), kLogError);
  constexpr int kLines = 400;
  std::atomic<bool> written{false};
  std::atomic<bool> cutting{false};
  // The writer waits for the cutting flag, so its 400 Prints overlap the cut loop rather than
  // finishing before it.
  std::thread writer([&] {
    // The lines go out while the cuts run, however the two threads are scheduled.
    while (!cutting.load()) std::this_thread::yield();
    for (int i = 0; i < kLines; ++i) log.Print(kLogError, "CorvBSL", "line %d of the run", i);
    written = true;
  });
  int cuts = 0;
  cutting = true;
  // The loop runs at least once and keeps cutting until the writer is done, so every Print races a
  // cut.
  do {
    EXPECT_TRUE(log.KeepTail(kTail));
    ++cuts;
  } while (!written.load());
  writer.join();
  const std::string text = ReadWholeFile(path);
  int missing = 0;
  // Each numbered line is looked for by its full text and its CR LF, so a torn or lost line counts
  // as missing.
  for (int i = 0; i < kLines; ++i) {
    missing += text.find(": line " + std::to_string(i) + " of the run\r\n") == std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(missing, 0) << "after " << cuts << " cuts";
  EXPECT_GT(cuts, 0);
}

TEST_F(CorvLogTest, KeepTailCutsAtALineBoundary) {
  std::string text;
  // The lines are about 22 bytes long, so a cut at a line boundary keeps less than one line under
  // 32768. That is why the kept size must exceed 32000.
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i) + " of the log\r\n";
  WriteFile(path, text);
  CorvLog log(path.c_str());
  ASSERT_TRUE(log.KeepTail(32768));
  std::string kept = ReadWholeFile(path);
  EXPECT_LE(kept.size(), 32768u);
  EXPECT_GT(kept.size(), 32000u);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.rfind("line ", 0), 0u);
  // What is kept is the exact end of the old text, starting right after a line feed.
  size_t at = text.size() - kept.size();
  EXPECT_EQ(text.substr(at), kept);
  EXPECT_EQ(text[at - 1], '\n');
  // The temporary file used by the cut is gone once KeepTail succeeds.
  EXPECT_FALSE(std::filesystem::exists(path + ".temp"));
}

// The last 32768 bytes hold no line feed, so no line start is found. The file is emptied, yet
// KeepTail still succeeds.
TEST_F(CorvLogTest, KeepTailWithoutALineFeedLeavesNothing) {
  WriteFile(path, std::string(40000, 'x'));
  CorvLog log(path.c_str());
  EXPECT_TRUE(log.KeepTail(32768));
  EXPECT_EQ(log.GetSize(), 0);
}

// The file is 7 + 8 + 7 = 22 bytes. A count equal to the size still cuts: the tail starts at byte
// 0, which does not follow a line feed, so the text up to the first "\n" is dropped.
TEST_F(CorvLogTest, KeepTailOfExactlyCountBytesDropsTheFirstLine) {
  WriteFile(path, "first\r\nsecond\r\nthird\r\n");
  CorvLog log(path.c_str());
  EXPECT_TRUE(log.KeepTail(22));
  EXPECT_EQ(ReadWholeFile(path), "second\r\nthird\r\n");
}

// The 15-byte file cut to 10 starts at byte 5 ("\r\nsecond\r\n"). The first line feed there leaves
// "second\r\n". The stale temporary file is overwritten rather than reused.
TEST_F(CorvLogTest, KeepTailIgnoresALeftoverTemporaryFile) {
  WriteFile(path, "first\r\nsecond\r\n");
  WriteFile(path + ".temp", "stale half of an earlier cut");
  CorvLog log(path.c_str());
  EXPECT_TRUE(log.KeepTail(10));
  EXPECT_EQ(ReadWholeFile(path), "second\r\n");
}

TEST_F(CorvLogTest, KeepTailOnAMissingLogFails) {
  CorvLog log(path.c_str());
  EXPECT_FALSE(log.KeepTail(100));
}

// A folder at the temporary path stops the cut before the log is touched. KeepTail fails and the
// text is intact.
TEST_F(CorvLogTest, KeepTailLeavesTheLogWhenNoTemporaryFileCanBeMade) {
  std::string text = "first\r\nsecond\r\n";
  WriteFile(path, text);
  std::filesystem::create_directory(path + ".temp");  // a folder in the way of the temporary file
  CorvLog log(path.c_str());
  EXPECT_FALSE(log.KeepTail(10));
  EXPECT_EQ(ReadWholeFile(path), text);
}

}  // namespace
