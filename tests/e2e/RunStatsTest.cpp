// The run figures corvbsl-cli writes where CORVBSL_STATS_FILE points: the benchmark builds its floor
// on the prescribed-wait total and shows the retries, so both must be those of the run.
#include <cstdlib>
#include <filesystem>

#include "JsonBytes.h"
#include "SimUpdate.h"

namespace {

constexpr const char* kStatsVariable = "CORVBSL_STATS_FILE";

// Sets the variable for the children started while it lives.
class StatsFileVariable {
 public:
  explicit StatsFileVariable(const std::string& path) { setenv(kStatsVariable, path.c_str(), 1); }
  ~StatsFileVariable() { unsetenv(kStatsVariable); }
};

::testing::AssertionResult ReadStats(const std::string& path, corvsim::JsonValue* stats) {
  std::string error;
  const std::string text = ReadWholeFile(path);
  if (!corvsim::ParseJson(text, stats, &error)) {
    return ::testing::AssertionFailure() << "not JSON (" << error << "): \"" << text << "\"";
  }
  for (const char* key : {"protocolDelayTotalMs", "retries", "exitStatus"}) {
    if (!stats->contains(key)) return ::testing::AssertionFailure() << "no " << key << " in " << text;
  }
  return ::testing::AssertionSuccess();
}

class RunStats : public SimUpdateTest {};

// A lost loader block costs exactly one retry and its prescribed pause on top of a clean run.
TEST_F(RunStats, CountTheRetriesAndTheirWaitsOfAWholeUpdate) {
  const std::string statsPath = dataHome_ + "/stats.json";
  StatsFileVariable variable(statsPath);

  StartSim();
  const CliResult clean = Update({"--yes"});
  ASSERT_EQ(clean.exitStatus, 0) << clean.All();
  corvsim::JsonValue cleanStats;
  ASSERT_TRUE(ReadStats(statsPath, &cleanStats));
  EXPECT_EQ(corvsim::IntMember(cleanStats, "retries", -1), 0);
  EXPECT_EQ(corvsim::IntMember(cleanStats, "exitStatus", -1), 0);
  // The loader check alone waits a second before its first handshake.
  EXPECT_GT(corvsim::IntMember(cleanStats, "protocolDelayTotalMs"), 1000);

  sim_->Stop();
  std::filesystem::remove(statsPath);
  config.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "W", 1});
  StartSim();
  const CliResult lost = Update({"--yes"});
  ASSERT_EQ(lost.exitStatus, 0) << lost.All();
  ASSERT_TRUE(Report().crcMatches);
  corvsim::JsonValue lostStats;
  ASSERT_TRUE(ReadStats(statsPath, &lostStats));
  EXPECT_EQ(corvsim::IntMember(lostStats, "retries", -1), 1);
  EXPECT_EQ(corvsim::IntMember(lostStats, "protocolDelayTotalMs") -
                corvsim::IntMember(cleanStats, "protocolDelayTotalMs"),
            175);
}

// A run that fails still reports its exit status; a file that cannot be written is said on standard
// error and leaves the exit status alone.
TEST_F(RunStats, AFailedRunAndAnUnwritableFile) {
  const std::string missingPort = dataHome_ + "/no-such-port";
  {
    const std::string statsPath = dataHome_ + "/stats.json";
    StatsFileVariable variable(statsPath);
    const CliResult run = RunCli({"update", "--port", missingPort, "--yes"}, dataHome_);
    ASSERT_NE(run.exitStatus, 0) << run.All();
    corvsim::JsonValue stats;
    ASSERT_TRUE(ReadStats(statsPath, &stats));
    EXPECT_EQ(corvsim::IntMember(stats, "exitStatus", -1), run.exitStatus);
    EXPECT_EQ(corvsim::IntMember(stats, "retries", -1), 0);
  }
  {
    const std::string statsPath = dataHome_ + "/no-such-folder/stats.json";
    StatsFileVariable variable(statsPath);
    const CliResult withStats = RunCli({"update", "--port", missingPort, "--yes"}, dataHome_);
    EXPECT_NE(withStats.err.find("cannot write the run figures to " + statsPath), std::string::npos)
        << withStats.err;
    EXPECT_FALSE(std::filesystem::exists(statsPath));
    unsetenv(kStatsVariable);
    const CliResult without = RunCli({"update", "--port", missingPort, "--yes"}, dataHome_);
    EXPECT_EQ(withStats.exitStatus, without.exitStatus);
  }
}

}  // namespace
