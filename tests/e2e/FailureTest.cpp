// Each failure the simulator can produce ends the run with its message, its code and its exit
// status, and nothing is erased when it happens before the erase.
#include <functional>
#include <string>

#include "SimUpdate.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct FailureCase {
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(corvsim::SimConfig&)> setUp;
  const char* title;
  int code;        // 0: any negative code
  int exitStatus;
  const char* text;  // a part of the message
  bool beforeErase;
};

class Failure : public SimUpdateTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, EndsWithItsMessageAndCode) {
  const FailureCase& c = GetParam();
  c.setUp(config);
  StartSim();
  const CliResult run = Update({"-v"});
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
  // Every failure says what to do next, and the summary names the step it stopped in.
  EXPECT_TRUE(Contains(run.err, "\nWhat to do: ")) << run.err;
  EXPECT_TRUE(Contains(run.out, "\nFailed:     HQ-3 Sensor (exit status " + std::to_string(c.exitStatus) + ") during \""))
      << run.out;
  EXPECT_TRUE(Contains(run.err, std::string("Error: ") + c.title + "\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, c.text)) << run.err;
  if (c.code != 0) {
    EXPECT_TRUE(Contains(run.out, "Result: " + std::to_string(c.code) + "\n")) << run.out;
  } else {
    EXPECT_TRUE(Contains(run.out, "Result: -")) << run.out;
  }
  // The message is in the log too, and the settings file (if any) stays for the next run.
  EXPECT_TRUE(Contains(LogText(), "ErrorOK Told User:: ")) << LogText();
  const corvsim::SimReport report = Report();
  if (c.beforeErase) {
    EXPECT_EQ(report.segmentsErased, 0u);
    EXPECT_EQ(report.blocksWritten, 0u);
    EXPECT_TRUE(report.crcMatches);
  }
  EXPECT_NE(report.mode, "loader-bridge");
}

void DialMate(corvsim::SimConfig& c, const char* version, const std::string& revision) {
  c.device.versionText = version;
  c.device.hardwareRevision = revision;
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Failure,
    testing::Values(
        FailureCase{"WrongDevice", [](corvsim::SimConfig& c) { c.device.versionText = "TQ30 1.03"; },
                    "Wrong Device", -121, 4,
                    "expected to find an AQUEL Comm Device (NTB or DialMate);\n  however, it found a Tq30.",
                    true},
        FailureCase{"DialMateTooOld", [](corvsim::SimConfig& c) { DialMate(c, "JD 1.22", "B"); },
                    "Wrong Device Version", -120, 4,
                    "Your DialMate version 1.22 with hardware revision 'B' doesn't\n  support bootstrapping",
                    true},
        FailureCase{"DialMateRevisionA", [](corvsim::SimConfig& c) { DialMate(c, "JD 1.23", "A"); },
                    "Wrong Device Version", -120, 4, "version 1.23 with hardware revision 'A' doesn't", true},
        // The revision is the first non-blank character among the answer's first 32.
        FailureCase{"DialMateRevisionLateInTheAnswerThenNoLoader",
                    [](corvsim::SimConfig& c) {
                      // After the answer's "\r\n" and 29 blanks, 'B' is its 32nd character.
                      DialMate(c, "JD 1.23", std::string(29, ' ') + "B");
                      c.sensor.hasLoader = false;
                    },
                    "Firmware Loader Error", -82, 7, "does not have a working firmware loader", true},
        FailureCase{"SensorFirmwareTooOld", [](corvsim::SimConfig& c) { c.sensor.version = 387; },
                    "Wrong Firmware Version", -120, 4,
                    "The HQ-3 Sensor Firmware Updater doesn't support this HQ-3 Sensor\n  running version 3.87.\n\n"
                    "  This updater only works with firmware version 3.88 (or newer).",
                    true},
        FailureCase{"BatteryNinePercent", [](corvsim::SimConfig& c) { c.device.batteryPercent = 9; },
                    "Batteries Too Low", -130, 4, "The battery power in the NTB is too low!", true},
        // Ten percent passes the battery check, and a DialMate 1.23 revision B passes the device
        // check; the run then stops at the sensor without a loader.
        FailureCase{"BatteryTenPercentThenNoLoader",
                    [](corvsim::SimConfig& c) {
                      DialMate(c, "JD 1.23", "B");
                      c.device.batteryPercent = 10;
                      c.sensor.hasLoader = false;
                    },
                    "Firmware Loader Error", -82, 7,
                    "This digital sensor does not have a working firmware loader..\n\n  Please contact Corvane for help.",
                    true},
        FailureCase{"NoAnswerFromTheDevice",
                    [](corvsim::SimConfig& c) {
                      c.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "get -ver", 0});
                    },
                    "Connection Error", -20, 3,
                    "is unable to connect to your communication device\n   on Comm Port \"", true},
        FailureCase{"SensorSettingsUnreadable",
                    [](corvsim::SimConfig& c) {
                      c.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "?I!", 0});
                    },
                    "Settings Error", 0, 6,
                    "This HQ-3 Sensor Firmware Updater could not retrieve the settings from your HQ-3 Sensor.",
                    true},
        FailureCase{"CorruptCode", [](corvsim::SimConfig& c) { c.faults.postAlwaysCorrupt = true; },
                    "Firmware Error", -66, 7,
                    "The new firmware for your HQ-3 Sensor is corrupt!\n\n  Please try again or contact Corvane.",
                    false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
