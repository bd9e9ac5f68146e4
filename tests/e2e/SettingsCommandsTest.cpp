// The sensor's settings outside an update through corvbsl-cli: save, the saved copies, update, and a
// restore from a copy that is read back and compared; refused files and a restore the sensor does
// not take.
#include <filesystem>
#include <fstream>

#include "SimUpdate.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first path listed by "corvbsl-cli backups" (the newest copy).
std::string NewestCopy(const std::string& listing) {
  const size_t at = listing.find("/backups/");
  if (at == std::string::npos) return {};
  const size_t begin = listing.rfind(' ', at) + 1;
  const size_t end = listing.find('\n', at);
  return listing.substr(begin, end - begin);
}

TEST_F(SimUpdateTest, SaveThenUpdateThenRestoreFromTheSavedCopy) {
  StartSim();
  const CliResult save = RunCli({"settings", "save", "--port", sim_->PortPath()}, dataHome_);
  ASSERT_EQ(save.exitStatus, 0) << save.All();
  const std::string saved = appFolder_ + "/saved/HQ-3 Sensor (SN " + std::string(kSerial) + ").settings.txt";
  EXPECT_TRUE(Contains(save.out, "to " + saved)) << save.out;
  // Nothing but reads went to the sensor: no loader start, no writes.
  for (const std::string& c : Commands("sdi")) {
    EXPECT_TRUE(c == "?!" || c == "?I!" || c == "?X4!" || c == "?Xa!" || c == "?X#!" || c == "?X8!") << c;
  }
  EXPECT_EQ(Report().loaderStarts, 0u);

  const CliResult shown = RunCli({"settings", "show", saved}, dataHome_);
  ASSERT_EQ(shown.exitStatus, 0) << shown.All();
  EXPECT_TRUE(Contains(shown.out, std::string("serial number: ") + kSerial)) << shown.out;
  EXPECT_TRUE(Contains(shown.out, std::string("calibration:   ") + kX4)) << shown.out;

  const CliResult listed = RunCli({"backups", "--serial", kSerial}, dataHome_);
  ASSERT_EQ(listed.exitStatus, 0) << listed.All();
  const std::string copy = NewestCopy(listed.out);
  ASSERT_FALSE(copy.empty()) << listed.out;
  EXPECT_TRUE(Contains(listed.out, kSerial)) << listed.out;
  EXPECT_EQ(RunCli({"backups", "--serial", "NOBODY"}, dataHome_).out.find("/backups/"), std::string::npos);

  ASSERT_EQ(Update({"--yes"}).exitStatus, 0);
  // Later the sensor loses its settings (a repair, a bad hand edit): the saved copy brings them back.
  sim_->WithModel([](corvsim::Model& m) {
    m.sensor.settings().address = '7';
    m.sensor.settings().serialNumber = "";
    m.sensor.settings().calibrationX4 = "0 0 0 0 0 0";
  });
  const CliResult refused = RunCli({"settings", "restore", "--port", sim_->PortPath(), "--from", copy, "--no"},
                                   dataHome_);
  EXPECT_EQ(refused.exitStatus, 5) << refused.All();
  EXPECT_TRUE(Contains(refused.out, "address: \"7\" -> \"3\"")) << refused.out;
  EXPECT_TRUE(Contains(refused.out, std::string("serial number: \"\" -> \"") + kSerial + "\"")) << refused.out;
  EXPECT_EQ(Report().address, '7');

  const CliResult restored = RunCli({"settings", "restore", "--port", sim_->PortPath(), "--from", copy, "--yes"},
                                    dataHome_);
  ASSERT_EQ(restored.exitStatus, 0) << restored.All();
  EXPECT_TRUE(Contains(restored.out, "Restored and read back")) << restored.out;
  const corvsim::SimReport report = Report();
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);

  // Again: nothing to change, nothing written.
  const CliResult again = RunCli({"settings", "restore", "--port", sim_->PortPath(), "--from", copy}, dataHome_);
  EXPECT_EQ(again.exitStatus, 0) << again.All();
  EXPECT_TRUE(Contains(again.out, "already holds")) << again.out;
}

TEST_F(SimUpdateTest, ARestoreTheSensorDoesNotTakeEndsWithStatus10NamingTheFile) {
  config.faults.commands.push_back({corvsim::FaultKind::ErrorAnswer, "?X5", 0, 0});
  StartSim();
  const std::string file = dataHome_ + "/other.settings.txt";
  std::ofstream(file) << "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n"
                         "type=\"Digital Sensor\"\r\naddress=\"3\"\r\naddressInt=\"51\"\r\n"
                         "calibration=\"9 9 9 9 9 9\"\r\ncalibration2=\"\"\r\nsn=\"HQ3-104711\"\r\n";
  const CliResult run = RunCli({"settings", "restore", "--port", sim_->PortPath(), "--from", file, "--yes"},
                               dataHome_);
  EXPECT_EQ(run.exitStatus, 10) << run.All();
  EXPECT_TRUE(Contains(run.err, "does not hold the settings of " + file)) << run.err;
  EXPECT_TRUE(Contains(run.err, "calibration: sensor \"" + std::string(kX4) + "\", file \"9 9 9 9 9 9\"")) << run.err;
}

TEST(SettingsShowTest, DamagedForeignAndMissingFilesAreRefusedWithTheirReason) {
  const std::string folder = MakeTempFolder("show");
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    const char* reason;
  } cases[] = {
      {"foreign.settings.txt", "type=\"Logger\"\r\nsn=\"X\"\r\n", "holds no settings of a digital sensor"},
      {"damaged.settings.txt", "type=\"Digital Sensor\"\r\nsn=\"X\"\r\n", "damaged (no valid address)"},
      {"missing.settings.txt", nullptr, "no such file"},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    if (c.content != nullptr) std::ofstream(path) << c.content;
    const CliResult run = RunCli({"settings", "show", path}, folder);
    EXPECT_EQ(run.exitStatus, 6) << c.name << run.All();
    EXPECT_TRUE(Contains(run.err, "cannot use the settings file " + path + ": ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.reason)) << c.name << ": " << run.err;
  }
  fs::remove_all(folder);
}

TEST(SettingsCommandLineTest, MissingPiecesAreBadCommandLines) {
  const std::string folder = MakeTempFolder("settingscli");
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"settings"}, "A subcommand is required"},
      {{"settings", "load"}, "unknown settings action \"load\""},
      {{"settings", "save"}, "--port is required"},
      {{"settings", "restore", "--port", "/dev/null"}, "--from is required"},
      {{"settings", "show"}, "FILE is required"},
      {{"settings", "save", "--port", "/a", "--port", "/b"}, "give one --port"},
      {{"update", "--port", "/a", "--all-ports"}, "give either --port or --all-ports"},
      {{"update", "--port", "/a", "--port", "/a"}, "port /a given twice"},
      {{"history", "--port", "/a"}, "were not expected"},
      {{"update", "--port", "/a", "/b"}, "not expected: /b"},
  };
  for (const Case& c : cases) {
    const CliResult run = RunCli(c.args, folder);
    EXPECT_EQ(run.exitStatus, 2) << c.error;
    EXPECT_TRUE(Contains(run.err, c.error)) << run.err;
  }
  fs::remove_all(folder);
}

}  // namespace
