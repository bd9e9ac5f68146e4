// Settings that hold a mode character of the communication device ('[', ']', '`', '|') or '!' can be
// read through the SDI-12 relay but never written back through it. The update stops before the
// sensor is touched, unless a factory or repair user goes on and is told afterwards what was lost;
// a type letter that cannot be sent is left alone when the sensor already has it.
#include <string>
#include <vector>

#include "SimUpdate.h"

namespace {

// Settings the relay carries, beside the one that it cannot.
constexpr const char* kPlainSerial = "HQ3-104711";
constexpr const char* kPlainX4 = "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0";

struct UnwritableCase {
  friend void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* serial;            // the sensor's serial number
  const char* x4;                // the sensor's calibration
  std::vector<std::string> args;  // added to "update --port <sim>"
  int exitStatus;                 // 6: stopped before the erase; 10: updated, the setting not restored
  const char* named;              // what the output must name
};

class UnwritableSetting : public SimUpdateTest, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableSetting, StopsBeforeTheEraseOrTellsWhatWasLost) {
  const UnwritableCase& c = GetParam();
  config.sensor.serialNumber = c.serial;
  config.sensor.calibrationX4 = c.x4;
  StartSim();
  const CliResult run = Update(c.args);
  const corvsim::SimReport after = Report();
  ASSERT_EQ(run.exitStatus, c.exitStatus) << run.All() << LogText();
  EXPECT_NE(run.All().find("Settings Error"), std::string::npos) << run.All();
  EXPECT_NE(run.All().find(c.named), std::string::npos) << run.All();
  // No set command carrying the value was sent: its mode character would have switched the
  // communication device and the sensor would have got the part before it.
  const auto before = [](const std::string& value) { return value.substr(0, value.find_first_of("[]`|!")); };
  for (const std::string& command : Commands("sdi")) {
    if (std::string(c.serial).find_first_of("[]`|!") != std::string::npos) {
      EXPECT_EQ(command.find("X#" + before(c.serial)), std::string::npos) << command;
    }
    if (std::string(c.x4).find_first_of("[]`|!") != std::string::npos) {
      EXPECT_EQ(command.find("X5" + before(c.x4)), std::string::npos) << command;
    }
  }
  if (c.exitStatus == 6) {
    EXPECT_EQ(after.segmentsErased, 0u);
    EXPECT_EQ(after.loaderStarts, 0u);
    EXPECT_EQ(after.serialNumber, c.serial);
    EXPECT_EQ(after.calibrationX4, c.x4);
  } else {
    EXPECT_TRUE(after.crcMatches);
    EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
    EXPECT_TRUE(SettingsFileExists());
  }
  EXPECT_EQ(after.address, kAddress);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, UnwritableSetting,
    testing::Values(
        UnwritableCase{"CalibrationWithBracket", kPlainSerial, "0.5 [1] 2.0", {"--yes"}, 6, "calibration X4 \"0.5 [1] 2.0\""},
        UnwritableCase{"SerialWithBar", "HQ3|77", kPlainX4, {"--yes"}, 6, "serial number \"HQ3|77\""},
        UnwritableCase{"GraveAccentForcedByFactory", kPlainSerial, "0.5 `1 2.0", {"--factory", "--yes"}, 10,
                       "calibration X4 \"0.5 `1 2.0\""},
        UnwritableCase{"CloseBracketForcedByRep", "HQ3]9", kPlainX4, {"--rep", "--yes"}, 10, "serial number \"HQ3]9\""}));

// "?X9 |!" cannot reach the sensor; a sensor that already reports '|' needs nothing set.
TEST_F(SimUpdateTest, ATypeLetterTheRelayCannotCarryIsLeftWhenTheSensorHasIt) {
  config.sensor.type = '|';
  StartSim();
  const CliResult run = Update({"--sensor-type", "124", "--yes"});
  ASSERT_EQ(run.exitStatus, 0) << run.All() << LogText();
  for (const std::string& command : Commands("sdi")) EXPECT_EQ(command.find("X9"), std::string::npos) << command;
  EXPECT_EQ(Report().type, '|');
  EXPECT_EQ(Report().calibrationX4, kX4);
}

}  // namespace
