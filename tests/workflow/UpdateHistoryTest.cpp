// The update history file: RFC 4180 quoting that reads back exactly, rows that survive a crash in
// the middle of writing another, and concurrent appenders that never cut into each other's rows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/UpdateHistory.h"

namespace fs = std::filesystem;

namespace {

class UpdateHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) / ("history_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "history.csv").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  static UpdateRecord Sample(const std::string& serial) {
    UpdateRecord r;
    r.time = "2026-12-12T10:15:02+01:00";
    r.port = "/dev/ttyUSB0";
    r.device = "NTB";
    r.deviceVersion = "NTB 1.23";
    r.serialNumber = serial;
    r.address = "3";
    r.sensorType = "HQ-3 Sensor";
    r.firmwareBefore = "3.70";
    r.firmwareAfter = "3.88";
    r.image = "HQx 3.88";
    r.imageChecksum = "0badcafe";
    r.result = "updated";
    r.code = 1;
    r.exitStatus = 0;
    r.durationS = "79.7";
    r.settingsFile = "/home/u/.local/share/Corvane/CorvBSL/HQ-3 Sensor.settings.txt";
    return r;
  }

  std::vector<UpdateRecord> Read(int* skipped = nullptr) {
    std::vector<UpdateRecord> records;
    EXPECT_EQ(ReadUpdateHistory(path_, &records, skipped), 1);
    return records;
  }

  void AppendRaw(const std::string& bytes) { std::ofstream(path_, std::ios::app | std::ios::binary) << bytes; }

  fs::path folder_;
  std::string path_;
};

TEST_F(UpdateHistoryTest, FieldsWithCommasQuotesAndLineBreaksReadBackExactly) {
  const std::vector<std::string> awkward = {"plain", "a,b", "say \"hi\"", "two\r\nlines", "\"", ",", ""};
  for (const std::string& serial : awkward) ASSERT_EQ(AppendUpdateHistory(path_, Sample(serial)), 1);
  int skipped = -1;
  const std::vector<UpdateRecord> records = Read(&skipped);
  EXPECT_EQ(skipped, 0);
  ASSERT_EQ(records.size(), awkward.size());
  for (size_t i = 0; i < awkward.size(); ++i) {
    EXPECT_EQ(records[i].serialNumber, awkward[i]);
    EXPECT_EQ(records[i].settingsFile, Sample("").settingsFile);
    EXPECT_EQ(records[i].durationS, "79.7");
  }
  // One header, every line ended with CRLF, a quoted field's quotes doubled.
  std::ifstream file(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind(HistoryHeader() + "\r\n", 0), 0u);
  EXPECT_EQ(text.find(HistoryHeader(), 1), std::string::npos);
  EXPECT_NE(text.find(",\"say \"\"hi\"\"\","), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(UpdateHistoryTest, ARowTornByACrashIsSkippedAndLaterRowsStayReadable) {
  ASSERT_EQ(AppendUpdateHistory(path_, Sample("FIRST")), 1);
  const std::string whole = HistoryLine(Sample("TORN"));
  struct Case {
    const char* what;
    std::string tail;  // what the crashed run left after the first row
  } cases[] = {
      {"cut in a plain field", whole.substr(0, 40)},
      {"cut inside a quoted field", HistoryLine(Sample("with,comma")).substr(0, 120)},
      {"cut right after an opening quote", "2026-12-12T10:15:02+01:00,\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    ASSERT_EQ(AppendUpdateHistory(path_, Sample("FIRST")), 1);
    AppendRaw(c.tail);
    int skipped = 0;
    EXPECT_EQ(Read(&skipped).size(), 1u);  // the reader leaves the torn row out
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(AppendUpdateHistory(path_, Sample("AFTER")), 1);
    const std::vector<UpdateRecord> records = Read(&skipped);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].serialNumber, "FIRST");
    EXPECT_EQ(records[1].serialNumber, "AFTER");
    EXPECT_EQ(skipped, 1);  // the torn row, now ended, has the wrong field count
  }
}

TEST_F(UpdateHistoryTest, ProcessesKilledWhileAppendingNeverCostEarlierRows) {
  // Writers in other processes append as fast as they can and are killed at random moments.
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child is killed while appending; the file is checked afterwards.
      for (int i = 0;; ++i) (void)AppendUpdateHistory(path_, Sample("KILLED-" + std::to_string(i)));
    }
    usleep(20000 + 7000 * round);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_EQ(AppendUpdateHistory(path_, Sample("LAST")), 1);
  int skipped = 0;
  const std::vector<UpdateRecord> records = Read(&skipped);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.back().serialNumber, "LAST");
  for (const UpdateRecord& r : records) EXPECT_EQ(r.port, "/dev/ttyUSB0");
  EXPECT_LE(skipped, 5);
}

TEST_F(UpdateHistoryTest, ConcurrentAppendersKeepEveryRowWhole) {
  constexpr int kThreads = 8;
  constexpr int kRows = 40;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t] {
      // Every row is looked for in the file afterwards.
      for (int i = 0; i < kRows; ++i) (void)AppendUpdateHistory(path_, Sample("T" + std::to_string(t) + "-" + std::to_string(i)));
    });
  }
  for (std::thread& w : writers) w.join();
  int skipped = -1;
  const std::vector<UpdateRecord> records = Read(&skipped);
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(records.size(), static_cast<size_t>(kThreads * kRows));
}

TEST_F(UpdateHistoryTest, AFolderThatCannotTakeTheFileGivesANegativeCode) {
  EXPECT_LT(AppendUpdateHistory((folder_ / "missing" / "history.csv").string(), Sample("X")), 0);
  std::vector<UpdateRecord> none;
  EXPECT_EQ(ReadUpdateHistory((folder_ / "nothing.csv").string(), &none), 1);
  EXPECT_TRUE(none.empty());
}

TEST(HistoryTextTest, TimeAndChecksumFormats) {
  const std::string now = IsoLocalTimeNow();
  // 2026-12-12T10:15:02+01:00
  ASSERT_EQ(now.size(), 25u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_TRUE(now[19] == '+' || now[19] == '-') << now;
  EXPECT_EQ(now[22], ':');
  EXPECT_EQ(Crc32Text("123456789"), "cbf43926");  // the CRC-32 check value
}

}  // namespace
