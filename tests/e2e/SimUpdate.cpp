/*
 * Gives each end-to-end test a fresh data folder and a default sensor, starts the simulator from
 * the test's config, runs the CLI against its port and filters what the simulator recorded.
 * StartSim must come after the test has edited config and before Update, Report, Commands or
 * ExpectModes, which all go through sim_. TearDown deletes the folder only when the test passed.
 * FlashHoldsBuiltInImage parses the host's packed image text and compares each byte with the
 * model's flash.
 */
#include "SimUpdate.h"

#include <cstdlib>
#include <filesystem>

#include "bsl/CorvBSLHost.h"

namespace fs = std::filesystem;

void SimUpdateTest::SetUp() {
  config.sensor.address = kAddress;
  config.sensor.serialNumber = kSerial;
  config.sensor.calibrationX4 = kX4;
  dataHome_ = MakeTempFolder("e2e");
  appFolder_ = dataHome_ + "/Corvane/CorvBSL";
  logPath_ = appFolder_ + "/HQ-3 Sensor Firmware Updater.errors.txt";
  settingsPath_ = appFolder_ + "/HQ-3 Sensor.settings.txt";
}

void SimUpdateTest::TearDown() {
  if (sim_) sim_->Stop();
  // A failed test keeps its folder, so the log and any settings file stay for inspection at the
  // printed path.
  if (!HasFailure()) {
    std::error_code ignored;
    fs::remove_all(dataHome_, ignored);
  } else {
    std::printf("log kept in %s\n", logPath_.c_str());
  }
}

void SimUpdateTest::StartSim() {
  sim_ = std::make_unique<corvsim::Simulator>(config);
  std::string error;
  ASSERT_TRUE(sim_->Start(&error)) << error;
}

CliResult SimUpdateTest::Update(const std::vector<std::string>& extra) {
  std::vector<std::string> args{"update", "--port", sim_->PortPath()};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunCli(args, dataHome_);
}

std::vector<std::string> SimUpdateTest::Commands(const std::string& role, size_t from) const {
  const std::vector<std::string> all = sim_->Report().commands;
  std::vector<std::string> picked;
  const std::string prefix = role + " ";
  for (size_t i = from; i < all.size(); ++i) {
    // rfind with position 0 is a prefix test: with role "sdi", the entry "sdi ?B!" gives "?B!".
    if (all[i].rfind(prefix, 0) == 0) picked.push_back(all[i].substr(prefix.size()));
  }
  return picked;
}

void SimUpdateTest::ExpectModes(const std::vector<std::string>& modes) const {
  std::vector<std::string> seen;
  bool leftBridge = false;
  for (const std::string& command : sim_->Report().commands) {
    if (command.rfind("mode ", 0) != 0) continue;
    // A grave accent counts as leaving the bridge only once exactly modes.size() modes were seen,
    // so an earlier one, such as the one that leaves a waiting loader, is kept as an ordinary
    // mode; any mode after leaving is kept with a marker so the comparison fails.
    if (leftBridge) seen.push_back("(after leaving the bridge) " + command);
    else if (command == "mode `" && seen.size() == modes.size()) leftBridge = true;
    else seen.push_back(command.substr(5));
  }
  EXPECT_EQ(seen, modes);
  EXPECT_TRUE(leftBridge) << "the device was not sent back to command mode before the port was closed";
}

bool SimUpdateTest::SettingsFileExists() const { return fs::exists(settingsPath_); }

::testing::AssertionResult FlashHoldsBuiltInImage(corvsim::Simulator& sim) {
  CorvBSLHost host(nullptr);
  if (host.status != 0) return ::testing::AssertionFailure() << "host status " << host.status;
  // The packed text: "@" and five address digits, then words of four digits, high byte first.
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
  const std::string& text = host.imageText;
  uint32_t address = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '@') {
      // For example "@08000" then "3412" gives 0x12 at 0x8000 and 0x34 at 0x8001.
      address = static_cast<uint32_t>(std::stoul(text.substr(i + 1, 5), nullptr, 16));
      i += 6;
      continue;
    }
    const uint32_t word = static_cast<uint32_t>(std::stoul(text.substr(i, 4), nullptr, 16));
    bytes.emplace_back(address++, static_cast<uint8_t>(word & 0xFF));
    bytes.emplace_back(address++, static_cast<uint8_t>(word >> 8));
    i += 4;
  }
  size_t wrong = 0;
  uint32_t firstWrong = 0;
  sim.WithModel([&](corvsim::Model& model) {
    for (const auto& [at, value] : bytes) {
      // The vector words sit in the top segment, which the loader fills from the vector command.
      if (at >= 0xFFE0) continue;
      // The post-increment counts every mismatch but records only the first address.
      if (model.flash.Read(at) != value && wrong++ == 0) firstWrong = at;
    }
  });
  // A parse that yields too few bytes fails even when every byte matched.
  if (bytes.size() < 30000) return ::testing::AssertionFailure() << "image too small: " << bytes.size();
  if (wrong != 0) {
    return ::testing::AssertionFailure() << wrong << " bytes differ, the first at 0x" << std::hex << firstWrong;
  }
  return ::testing::AssertionSuccess();
}
