// Whole updates through corvbsl-cli with one fault at one phase, then a second run without faults
// on the same sensor. After every pair the sensor runs good code with its original address, serial
// number, calibration and type; or, where the second run cannot finish on its own, its original
// application was never erased. No run reports success while the sensor's settings are wrong.
//
// The test command runs a chosen subset; CORV_RELIABILITY_FULL=1 (scripts/reliability-long.sh)
// runs every phase against every fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Model.h"
#include "ReliabilityRig.h"

namespace {

struct Phase {
  const char* name;
  LineTrigger trigger;
  const char* errorAnswer;  // what the device sends for ERROR at this point
};

// Where the updater is when the fault strikes, by what it sends there.
const std::vector<Phase>& Phases() {
  static const std::vector<Phase> phases = {
      {"connect", {"", "get -ver\r", 1}, "\r\nERROR\r\n>"},
      {"battery", {"", "get -batt\r", 1}, "\r\nERROR\r\n>"},
      {"serial_read", {"", "?X#!", 1}, "3ERROR\r"},
      {"settings_read", {"", "?X4!", 1}, "3ERROR\r"},
      {"loader_start", {"", "?B!", 1}, "3ERROR\r"},
      {"attach", {"?B!", "P", 1}, "-"},
      {"info_erase", {"", "X1000", 1}, "-"},
      {"flash_erase", {"", "X8000", 1}, "-"},
      {"first_block", {"@8000", "\rW", 1}, "-"},
      {"middle_block", {"@8000", "\rW", 61}, "-"},
      {"last_block", {"@FFC0", "\rW", 1}, "-"},
      {"vectors", {"", "\rV", 1}, "-"},
      {"self_check", {"", "?post!", 1}, "0ERROR\r"},
      {"restore", {"?post!", "?X5", 1}, "3ERROR\r"},
      {"set_type", {"", "?X9", 1}, "3ERROR\r"},
  };
  return phases;
}

struct FaultKindName {
  LineFault fault;
  const char* name;
};

const std::vector<FaultKindName>& Faults() {
  static const std::vector<FaultKindName> faults = {{LineFault::kNoAnswer, "no_answer"},
                                                    {LineFault::kGarbled, "garbled"},
                                                    {LineFault::kError, "error"},
                                                    {LineFault::kCut, "link_cut"},
                                                    {LineFault::kKill, "killed"}};
  return faults;
}

struct Case {
  size_t phase;
  size_t fault;
};

size_t PhaseIndex(const std::string& name) {
  for (size_t i = 0; i < Phases().size(); ++i) {
    if (name == Phases()[i].name) return i;
  }
  std::abort();
}

size_t FaultIndex(LineFault fault) {
  for (size_t i = 0; i < Faults().size(); ++i) {
    if (Faults()[i].fault == fault) return i;
  }
  std::abort();
}

// The subset for the test command: every phase once, every fault several times, the killed
// updater and the cut link where the sensor is erased or half written (a cut in the middle of the
// flash erase frame among them).
std::vector<Case> Cases() {
  const char* full = std::getenv("CORV_RELIABILITY_FULL");
  std::vector<Case> cases;
  if (full != nullptr && std::string(full) == "1") {
    for (size_t p = 0; p < Phases().size(); ++p) {
      for (size_t f = 0; f < Faults().size(); ++f) cases.push_back({p, f});
    }
    return cases;
  }
  const std::vector<std::pair<const char*, LineFault>> chosen = {
      {"connect", LineFault::kNoAnswer},     {"battery", LineFault::kError},
      {"serial_read", LineFault::kNoAnswer}, {"settings_read", LineFault::kGarbled},
      {"settings_read", LineFault::kError},   {"restore", LineFault::kCut},
      {"loader_start", LineFault::kKill},
      {"attach", LineFault::kCut},           {"info_erase", LineFault::kKill},
      {"flash_erase", LineFault::kError},    {"flash_erase", LineFault::kCut},
      {"first_block", LineFault::kCut},
      {"middle_block", LineFault::kKill},    {"middle_block", LineFault::kGarbled},
      {"last_block", LineFault::kNoAnswer},  {"vectors", LineFault::kKill},
      {"self_check", LineFault::kGarbled},   {"restore", LineFault::kError},
      {"restore", LineFault::kKill},         {"set_type", LineFault::kCut},
  };
  for (const auto& [phase, fault] : chosen) cases.push_back({PhaseIndex(phase), FaultIndex(fault)});
  return cases;
}

std::string CaseName(const Case& c) {
  return std::string(Phases()[c.phase].name) + "_" + Faults()[c.fault].name;
}

// One faulted update, then one without faults on the same sensor, checked against the invariant.
// Returns the outcome row; `secondOut`, when given, gets the second run's outcome.
std::string FaultThenCleanRun(ReliabilityRig& rig, const Phase& phase, const FaultKindName& fault,
                              CliOutcome* secondOut = nullptr) {
  rig.line().Arm(fault.fault, phase.trigger, phase.errorAnswer, [&rig] { rig.cli().Kill(); });
  const CliOutcome first = rig.Update();
  const bool fired = rig.line().Fired();
  rig.line().Disarm();
  const corvsim::SimReport afterFirst = rig.sim().Report();
  EXPECT_TRUE(fired) << "the fault never struck: the trigger \"" << phase.trigger.text << "\" did not come by\n"
                     << first.output;
  if (first.exitStatus == 0) {
    EXPECT_TRUE(rig.SensorGoodWithOriginalSettings()) << "the faulted run reported success\n" << first.output;
  }
  const bool erasedInFirst = afterFirst.segmentsErased > 0;

  const CliOutcome second = rig.Update();
  if (secondOut != nullptr) *secondOut = second;
  const ::testing::AssertionResult good = rig.SensorGoodWithOriginalSettings();
  if (second.exitStatus == 0) {
    EXPECT_TRUE(good) << "the second run reported success\nfirst run:\n" << first.output << "\nsecond run:\n"
                      << second.output;
  } else {
    // The second run could not finish on its own: that is only acceptable while nothing was erased.
    EXPECT_FALSE(erasedInFirst) << "the sensor was erased and the second run failed\nfirst run:\n"
                                << first.output << "\nsecond run:\n" << second.output;
    EXPECT_TRUE(rig.OriginalApplicationUntouched());
  }

  std::string outcome = good ? "good, settings restored" : "NOT restored: " + std::string(good.message());
  if (second.exitStatus != 0 && !erasedInFirst && rig.OriginalApplicationUntouched()) {
    outcome = "not erased, application intact, loader " + rig.sim().Report().loader;
  }
  return std::string("| ") + phase.name + " | " + fault.name + " | " + ExitText(first) +
         (erasedInFirst ? ", erased" : ", not erased") + " | " + ExitText(second) + " | " + outcome + " |";
}

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, SecondRunLeavesTheSensorGoodWithItsSettings) {
  ReliabilityRig rig(CaseName(GetParam()));
  ASSERT_TRUE(rig.ok());
  const std::string row = FaultThenCleanRun(rig, Phases()[GetParam().phase], Faults()[GetParam().fault]);
  RecordOutcome(CaseName(GetParam()), row);
}

// A loader whose receiver keeps a partial frame until the next carriage return (no frame gap, as a
// loader without a receive timeout would): the link cut in the middle of the flash erase frame leaves
// "X800" behind, and the second run's loader check ends it and hears it refused. The check asks
// again, finds the loader active, and the run finishes from the settings file.
TEST(FaultMatrixLoaderWithoutFrameGap, LinkCutInAnEraseFrameStillEndsGoodInTheSecondRun) {
  ReliabilityRig rig("flash_erase_link_cut_no_gap", [](corvsim::SimConfig& c) { c.timing.frameGapMs = 0; });
  ASSERT_TRUE(rig.ok());
  CliOutcome second;
  FaultThenCleanRun(rig, Phases()[PhaseIndex("flash_erase")], Faults()[FaultIndex(LineFault::kCut)], &second);
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  bool partialFrameRefused = false;
  rig.sim().WithModel([&](corvsim::Model& m) {
    for (const std::string& c : m.journal.commands) partialFrameRefused |= c == "bsl bad X800";
  });
  EXPECT_TRUE(partialFrameRefused) << "the cut did not leave the partial frame this case is about";
}

INSTANTIATE_TEST_SUITE_P(Phases, FaultMatrix, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
