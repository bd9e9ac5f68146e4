// A communication device that an earlier host left in its loader bridge (a run cut off after ']',
// on a device that does not watch DTR): the next update takes it back to command mode, finds the
// sensor's loader active and finishes from the settings file of the earlier run.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SimUpdate.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a host does before it is cut off: switch the device into its loader bridge, then go.
void LeaveInLoaderBridge(const std::string& port) {
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "]", 1), 1);
  ::tcdrain(fd);
  ::close(fd);
}

TEST_F(SimUpdateTest, ADeviceLeftInItsLoaderBridgeIsTakenBackAndTheUpdateFinished) {
  config.device.ignoreDtr = true;
  config.faults.cutAfterBlocks = 40;
  StartSim();
  const CliResult first = Update();
  ASSERT_EQ(first.exitStatus, 7) << first.All();
  ASSERT_TRUE(SettingsFileExists());
  sim_->RestoreLink();
  LeaveInLoaderBridge(sim_->PortPath());
  for (int i = 0; i < 100 && Report().mode != "loader-bridge"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Report().mode, "loader-bridge");
  ASSERT_EQ(Report().loader, "connected");

  const size_t mark = Report().commands.size();
  const CliResult second = Update();
  ASSERT_EQ(second.exitStatus, 0) << second.All() << LogText();
  EXPECT_TRUE(Contains(LogText(), "BSLCheck found the CorvBSL already active"));
  // Nothing was read from the erased sensor before its new code ran: its settings came from the
  // file (the reads after "?post!" check the restore).
  for (const std::string& c : Commands("sdi", mark)) {
    if (c == "?post!") break;
    EXPECT_TRUE(c != "?X4!" && c != "?X#!" && c != "?I!") << c;
  }
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_FALSE(SettingsFileExists());
}

}  // namespace
