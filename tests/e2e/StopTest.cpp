// Stopping corvbsl-cli with a signal at the moments that matter: while the sensor's settings are
// read (nothing may be changed), in the middle of the flash write (the run ends with its message,
// the port is given back and the next run finishes the sensor), and output into a pipe that closes.
#include <signal.h>

#include <atomic>

#include "SimUpdate.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Sends `signal` once, the first time the output holds `mark`.
CliWatch SignalAt(const std::string& mark, int signal) {
  auto sent = std::make_shared<bool>(false);
  CliWatch watch;
  watch.onOutput = [=](pid_t child, const CliResult& soFar) {
    if (*sent || !Contains(soFar.out, mark)) return;
    *sent = true;
    kill(child, signal);
  };
  return watch;
}

class Stop : public SimUpdateTest, public testing::WithParamInterface<int> {
 protected:
  CliResult UpdateWatched(const CliWatch& watch) {
    return RunCli({"update", "-v", "--port", sim_->PortPath()}, dataHome_, {}, watch);
  }
};

// Ctrl-C (and the terminal closing) while the settings are read: the run ends cancelled before the
// sensor's loader is started; nothing is erased or written and the sensor runs its old firmware.
TEST_P(Stop, DuringTheSettingsReadLeavesTheSensorUntouched) {
  StartSim();
  const uint16_t crcBefore = Report().crcComputed;
  const CliResult run = UpdateWatched(SignalAt("Saving settings for this digital sensor...", GetParam()));
  EXPECT_EQ(run.exitStatus, 5) << run.All();
  EXPECT_TRUE(Contains(run.out, "Note: Update Stopped")) << run.out;
  EXPECT_TRUE(Contains(run.out, "The update was stopped before your HQ-3 Sensor was changed.")) << run.out;
  const corvsim::SimReport report = Report();
  EXPECT_EQ(report.segmentsErased, 0u);
  EXPECT_EQ(report.blocksWritten, 0u);
  EXPECT_EQ(report.loaderStarts, 0u);
  EXPECT_EQ(report.crcComputed, crcBefore);
  EXPECT_TRUE(report.crcMatches);
  EXPECT_TRUE(Commands("bsl").empty());
  EXPECT_TRUE(Contains(LogText(), "Update stopped by the user before the sensor's loader was started"));

  // The port was given back: the next run updates the sensor as usual.
  const CliResult next = Update();
  ASSERT_EQ(next.exitStatus, 0) << next.All();
  EXPECT_TRUE(Report().crcMatches);
  EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
}

// The terminal closes in the middle of the write: the write stops at its next step, the run ends
// with its message, and the next run resumes at the loader and restores the saved settings.
TEST_P(Stop, DuringTheWriteEndsWithItsMessageAndTheNextRunFinishes) {
  StartSim();
  const CliResult run = UpdateWatched(SignalAt("[ 21%] Uploading new firmware code...", GetParam()));
  EXPECT_EQ(run.exitStatus, 5) << run.All();
  EXPECT_TRUE(Contains(run.err, "Error: Firmware Upload Error")) << run.err;
  EXPECT_TRUE(Contains(run.err, "[Error -40]")) << run.err;
  EXPECT_TRUE(Contains(run.out, "Result: -40")) << run.out;
  EXPECT_TRUE(SettingsFileExists());
  EXPECT_FALSE(Report().crcMatches);

  const CliResult next = Update();
  ASSERT_EQ(next.exitStatus, 0) << next.All();
  EXPECT_TRUE(Contains(LogText(), "BSLCheck found the CorvBSL already active"));
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_FALSE(SettingsFileExists());
}

INSTANTIATE_TEST_SUITE_P(E2E, Stop, testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt"
                                              : info.param == SIGHUP ? "HangUp"
                                                                     : "Terminate");
                         });

// "corvbsl-cli update | head -1": the reader goes away after the first line; the update still
// finishes (and says so in its exit status).
TEST_F(SimUpdateTest, OutputIntoAClosedPipeDoesNotStopTheUpdate) {
  StartSim();
  CliWatch watch;
  watch.closeOutAfterFirstRead = true;
  const CliResult run = RunCli({"update", "--port", sim_->PortPath()}, dataHome_, {}, watch);
  EXPECT_EQ(run.exitStatus, 0) << run.All();
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_FALSE(SettingsFileExists());
  EXPECT_TRUE(Contains(LogText(), "Finished updating device in "));
}

}  // namespace
