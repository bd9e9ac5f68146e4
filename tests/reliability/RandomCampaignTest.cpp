// The randomized reliability campaign: trials drawn from a seed (sensor, fault, moment, second-run
// conditions), run side by side, each judged by the invariant in TrialRunner.h. The test command runs
// a handful of fixed trials that once failed; scripts/reliability-random.sh runs many and tells how
// to replay one:
//
//   CORV_RANDOM_SEED     the seed (without it: the fixed trials below)
//   CORV_RANDOM_TRIALS   how many trials of the seed (default 8)
//   CORV_RANDOM_FIRST    the first trial's index (default 0)
//   CORV_RANDOM_PARALLEL how many run at once (default: all of them, at most 10)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CliProcess.h"
#include "FileText.h"
#include "TrialPlan.h"
#include "TrialRunner.h"

namespace {

namespace fs = std::filesystem;

// The test command's handful: trials that broke the invariant on earlier versions of the updater.
struct FixedTrial {
  uint64_t seed;
  uint32_t index;
};
constexpr FixedTrial kFixedTrials[] = {
    {4242, 0},       // SIGHUP; the second run, for another type, took its file under another name
    {4242, 3},       // SIGTERM after the erase; the same, from the settings file
    {4242, 16},      // SIGKILL of a 7QA; the recovery run lost its second calibration
    {4242, 127},     // a 32-character serial number, read cut
    {4242, 147},     // type letter '|', which the relay cannot carry
    {20261212, 95},  // SIGKILL after the erase; the erased sensor answers its calibration bare
    {20261212, 136}, // a calibration holding mode characters of the communication device
    {20261212, 58},  // a repeated answer to a '|' sensor
    {20261213, 638}, // a link cut during the Xa read; the next run took the file's generic table
};

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::string OutcomeFolder() {
  const char* dir = std::getenv("CORV_BINARY_DIR");
  return (fs::path(dir != nullptr ? dir : CORV_BINARY_DIR) / "random-outcomes").string();
}

// The lines a failure report shows of a run's output: the last ones of each run, where it ended.
std::string Tail(const std::string& text, size_t lines) {
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at > 0; ++n) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

TEST(RandomCampaign, EveryTrialKeepsTheSensorsSettings) {
  // With a seed: TRIALS trials of it from FIRST. Without: the fixed handful.
  std::vector<FixedTrial> trials;
  if (std::getenv("CORV_RANDOM_SEED") != nullptr) {
    const uint64_t seed = EnvNumber("CORV_RANDOM_SEED", 0);
    const uint32_t first = static_cast<uint32_t>(EnvNumber("CORV_RANDOM_FIRST", 0));
    const uint32_t n = static_cast<uint32_t>(EnvNumber("CORV_RANDOM_TRIALS", 8));
    for (uint32_t i = 0; i < n; ++i) trials.push_back({seed, first + i});
  } else {
    trials.assign(std::begin(kFixedTrials), std::end(kFixedTrials));
  }
  const uint32_t count = static_cast<uint32_t>(trials.size());
  uint32_t parallel = static_cast<uint32_t>(EnvNumber("CORV_RANDOM_PARALLEL", count < 10 ? count : 10));
  if (parallel == 0) parallel = 1;

  const std::string work = (fs::path(testing::TempDir()) / ("corv-random-" + std::to_string(getpid()))).string();
  fs::create_directories(work + "/dump");
  // The second run's firmware file: the built-in image as the updater writes it in TI-Text. It
  // counts only when the updater reads it back to the very same image.
  const std::string firmware = work + "/builtin.txt";
  CliProcess dump;
  const CliOutcome dumped = dump.Run({"dump-image", firmware}, work + "/dump");
  ASSERT_EQ(dumped.exitStatus, 0) << dumped.output;
  const CliOutcome again = dump.Run({"dump-image", work + "/again.txt", "--firmware", firmware}, work + "/dump");
  ASSERT_EQ(again.exitStatus, 0) << again.output;
  ASSERT_EQ(ReadWholeFile(work + "/again.txt"), ReadWholeFile(firmware)) << "the firmware file is not the built-in image";

  const std::string outcomes = OutcomeFolder();
  fs::create_directories(outcomes);
  std::atomic<uint32_t> next{0};
  std::mutex printLock;
  std::vector<TrialResult> results(count);
  std::vector<std::thread> workers;
  for (uint32_t w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      for (uint32_t i = next++; i < count; i = next++) {
        const TrialPlan plan = DrawTrial(trials[i].seed, trials[i].index);
        results[i] = RunTrial(plan, firmware, work);
        std::lock_guard<std::mutex> lock(printLock);
        std::printf("TRIAL %s\n", results[i].row.c_str());
        std::fflush(stdout);
        std::ofstream(outcomes + "/" + std::to_string(trials[i].seed) + "-" + std::to_string(trials[i].index) + ".txt")
            << results[i].row << "\n"
            << (results[i].passed ? std::string() : "violation: " + results[i].violation + "\n" + results[i].transcript);
      }
    });
  }
  for (std::thread& t : workers) t.join();

  uint32_t struck = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const TrialResult& r = results[i];
    struck += r.struck ? 1 : 0;
    if (r.passed) continue;
    ADD_FAILURE() << "trial " << trials[i].seed << ":" << trials[i].index << " broke the invariant: " << r.violation
                  << "\nreplay: " << ReplayCommand(trials[i].seed, trials[i].index) << "\ndata folder kept: " << r.folder
                  << "\n" << Tail(r.transcript, 60);
  }
  std::printf("%u trials, %u struck by their fault\n", count, struck);
  if (!HasFailure()) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
}

// The same seed and index draw the same trial; neighbouring ones do not.
TEST(RandomCampaign, ASeedAndIndexReplayTheSameTrial) {
  EXPECT_EQ(DescribeTrial(DrawTrial(7, 3)), DescribeTrial(DrawTrial(7, 3)));
  EXPECT_NE(DescribeTrial(DrawTrial(7, 3)), DescribeTrial(DrawTrial(7, 4)));
  EXPECT_NE(DescribeTrial(DrawTrial(7, 3)), DescribeTrial(DrawTrial(8, 3)));
}

// Over many draws every sensor type, every fault and both kinds of moment come up, and the values
// stay within what a sensor's answer and a set command can carry.
TEST(RandomCampaign, DrawsCoverTheTypesFaultsAndMoments) {
  std::vector<int> types(256, 0), faults(10, 0);
  int byBytes = 0, byTime = 0, otherType = 0, firmwareFile = 0, emptySerial = 0, longSerial = 0;
  for (uint32_t i = 0; i < 3000; ++i) {
    const TrialPlan p = DrawTrial(99, i);
    ++types[static_cast<unsigned char>(p.sensor.type)];
    ++faults[static_cast<int>(p.fault)];
    (p.trigger.atByte > 0 ? byBytes : byTime) += 1;
    otherType += p.second.sensorType != p.first.sensorType ? 1 : 0;
    firmwareFile += p.second.firmwareFile ? 1 : 0;
    emptySerial += p.sensor.serial.empty() ? 1 : 0;
    longSerial += p.sensor.serial.size() == 32 ? 1 : 0;
    EXPECT_LE(p.sensor.serial.size(), 32u);
    EXPECT_LE(p.sensor.x4.size(), 252u);
    EXPECT_EQ(p.sensor.x4.find_first_of("!\"\r\n"), std::string::npos) << p.sensor.x4;
    EXPECT_EQ(p.sensor.serial.find_first_of("!\"\r\n"), std::string::npos) << p.sensor.serial;
    EXPECT_TRUE(p.sensor.serial.empty() || p.sensor.serial[0] != ' ');
  }
  for (char letter : KnownSensorLetters()) EXPECT_GT(types[static_cast<unsigned char>(letter)], 0) << letter;
  for (int f = 0; f < 10; ++f) EXPECT_GT(faults[f], 0) << TrialFaultName(static_cast<TrialFault>(f));
  EXPECT_GT(byBytes, 0);
  EXPECT_GT(byTime, 0);
  EXPECT_GT(otherType, 0);
  EXPECT_GT(firmwareFile, 0);
  EXPECT_GT(emptySerial, 0);
  EXPECT_GT(longSerial, 0);
}

}  // namespace
