// Sensor answers that come after their window, or twice, through the real corvbsl-cli: the update
// reads the sensor's own settings (after retrying) or stops before anything is erased; it never
// saves an empty or made-up setting and erases the sensor.
#include <functional>
#include <string>

#include "SimUpdate.h"

namespace {

// Past the updater's 2 s answer window, inside the 0.5 s in which its recovery "?!" waits: the
// recovery hears the late answer, its own comes behind it.
constexpr uint32_t kLateMs = 2400;
constexpr const char* kOwnXa = "1 1.51 2.11 2.61 3.01";

struct LateCase {
  friend void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(corvsim::SimConfig&)> setUp;
  bool sevenQa;    // a 7QA sensor, which has a second calibration (Xa)
  int exitStatus;  // 0: updated with its own settings; 6: stopped before the erase
};

class LateAnswer : public SimUpdateTest, public testing::WithParamInterface<LateCase> {};

corvsim::CommandFault Late(const char* command, bool always) {
  corvsim::CommandFault fault;
  fault.kind = corvsim::FaultKind::LateAnswer;
  fault.match = command;
  fault.delayMs = kLateMs;
  fault.times = always ? 0 : 1;
  return fault;
}

TEST_P(LateAnswer, TheSensorKeepsItsOwnSettingsOrIsNotTouched) {
  const LateCase& c = GetParam();
  if (c.sevenQa) {
    config.sensor.type = 'z';
    config.sensor.model = "7QA";
    config.sensor.calibrationXa = kOwnXa;
  }
  c.setUp(config);
  // The devices' own times make the recovery's "?!" answer follow the late answer by the bus time,
  // as on a real bridge.
  config.timing.deviceTimes = true;
  StartSim();
  const corvsim::SimReport before = Report();
  const CliResult run = c.sevenQa ? Update({"--sensor-type", "7QA"}) : Update();
  const corvsim::SimReport after = Report();

  bool fired = false;
  for (const std::string& f : after.faults) fired = fired || f.rfind("late-answer sdi", 0) == 0 || f.rfind("repeat-answer sdi", 0) == 0;
  EXPECT_TRUE(fired);
  ASSERT_EQ(run.exitStatus, c.exitStatus) << run.All() << LogText();
  if (c.exitStatus == 0) {
    EXPECT_TRUE(after.crcMatches);
    EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
  } else {
    EXPECT_EQ(after.segmentsErased, 0u);
    EXPECT_EQ(after.blocksWritten, 0u);
    EXPECT_EQ(after.loaderStarts, 0u);
  }
  // Either way the sensor holds what it held before.
  EXPECT_EQ(after.address, kAddress);
  EXPECT_EQ(after.serialNumber, kSerial);
  EXPECT_EQ(after.calibrationX4, before.calibrationX4);
  EXPECT_EQ(after.calibrationXa, before.calibrationXa);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, LateAnswer,
    testing::Values(
        LateCase{"CalibrationLateOnce", [](corvsim::SimConfig& s) { s.faults.commands.push_back(Late("?X4!", false)); },
                 false, 0},
        LateCase{"SerialNumberLateOnce", [](corvsim::SimConfig& s) { s.faults.commands.push_back(Late("?X#!", false)); },
                 false, 0},
        LateCase{"SecondCalibrationLateOnce",
                 [](corvsim::SimConfig& s) { s.faults.commands.push_back(Late("?Xa!", false)); }, true, 0},
        LateCase{"CalibrationAlwaysLate", [](corvsim::SimConfig& s) { s.faults.commands.push_back(Late("?X4!", true)); },
                 false, 6},
        LateCase{"SerialNumberAlwaysLate",
                 [](corvsim::SimConfig& s) { s.faults.commands.push_back(Late("?X#!", true)); }, false, 6},
        LateCase{"SecondCalibrationAlwaysLate",
                 [](corvsim::SimConfig& s) { s.faults.commands.push_back(Late("?Xa!", true)); }, true, 6},
        LateCase{"EveryReadingAnsweredTwice",
                 [](corvsim::SimConfig& s) {
                   for (const char* read : {"?I!", "?X8!", "?X#!", "?X4!", "?Xa!"}) {
                     s.faults.commands.push_back({corvsim::FaultKind::RepeatAnswer, read, 0});
                   }
                 },
                 true, 0}));

}  // namespace
