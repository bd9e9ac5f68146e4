// Where the updater keeps its log and settings files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppPaths.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable. Whether it existed and its old text are recorded first, so
  // the destructor can restore either state.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the variable, or unsets it again if it did not exist before.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_, old_;
  // Tells an unset variable apart from one set to an empty string.
  bool had_ = false;
};

// Each test gets its own folder under the gtest temp directory, named by process id, and the
// folder is wiped before and after the test.
class AppPathsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("apppaths_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps teardown from throwing if removal fails.
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

// Both levels of the data home are missing at first. ApplicationFolder appends two fixed folder
// names and creates the whole chain.
TEST_F(AppPathsTest, DataHomeFolderIsCreatedWithItsParents) {
  const fs::path dataHome = root_ / "deep" / "data";
  ScopedEnv env("XDG_DATA_HOME", dataHome.c_str());
  const std::string folder = ApplicationFolder();
  EXPECT_EQ(folder, (dataHome / "Corvane" / "CorvBSL").string());
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(AppPathsTest, WithoutDataHomeTheFolderIsUnderTheHomeFolder) {
  // An unset value and a relative value are both ignored, and the folder falls back to
  // HOME/.local/share.
  for (const char* value : {static_cast<const char*>(nullptr), "relative/data"}) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    ScopedEnv env("XDG_DATA_HOME", value);
    // HOME points at the test folder, so the real home folder is never touched.
    ScopedEnv home("HOME", root_.c_str());
    EXPECT_EQ(ApplicationFolder(), (root_ / ".local" / "share" / "Corvane" / "CorvBSL").string());
  }
}

// When the folder cannot be created, the program's own folder is used. That is checked by finding
// the test binary there.
TEST_F(AppPathsTest, AFolderThatCannotBeMadeFallsBackToTheProgramsFolder) {
  // A data folder below a plain file cannot be created, whoever runs the test.
  const fs::path file = root_ / "plain-file";
  { std::ofstream(file) << "x"; }
  ScopedEnv env("XDG_DATA_HOME", (file / "data").c_str());
  const std::string folder = ApplicationFolder();
  EXPECT_EQ(folder, ExecutableFolder());
  EXPECT_TRUE(fs::exists(fs::path(folder) / "test_workflow")) << folder;
}

// The folder and name are joined with one slash, and ".errors.txt" or ".settings.txt" is added.
TEST(AppPathNames, ErrorAndSettingsFilesAreJoinedWithASlash) {
  EXPECT_EQ(ErrorFilePath("/data/Corvane/CorvBSL", "HQ-3 Sensor Firmware Updater"),
            "/data/Corvane/CorvBSL/HQ-3 Sensor Firmware Updater.errors.txt");
  EXPECT_EQ(SettingsFilePath("/data/Corvane/CorvBSL", "Digital Sensor"),
            "/data/Corvane/CorvBSL/Digital Sensor.settings.txt");
}

// PortFileTag keeps the last path part and ignores a trailing slash. "/" and ".." have no usable
// name, so they become "port".
TEST(AppPathNames, EachBenchPortHasItsOwnSettingsFileAndASingleRunFindsIt) {
  EXPECT_EQ(PortFileTag("/dev/ttyUSB3"), "ttyUSB3");
  EXPECT_EQ(PortFileTag("/dev/serial/by-id/usb-FTDI-if00-port0"), "usb-FTDI-if00-port0");
  EXPECT_EQ(PortFileTag("/tmp/bench/port-a/"), "port-a");
  EXPECT_EQ(PortFileTag("/"), "port");
  EXPECT_EQ(PortFileTag(".."), "port");
  EXPECT_EQ(SettingsFilePath("/d", "HQ-3 Sensor", "ttyUSB3"), "/d/HQ-3 Sensor (ttyUSB3).settings.txt");

  // A separate folder per process id, so parallel runs do not share files.
  const fs::path folder = fs::path(testing::TempDir()) / ("runpaths_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string f = folder.string();
  // A bench port always uses its own file.
  EXPECT_EQ(RunSettingsFilePath(f, "HQ-3 Sensor", "/dev/ttyUSB3", "ttyUSB3"), f + "/HQ-3 Sensor (ttyUSB3).settings.txt");
  // A single run uses the plain file, unless a bench run left this port's file.
  EXPECT_EQ(RunSettingsFilePath(f, "HQ-3 Sensor", "/dev/ttyUSB3", ""), f + "/HQ-3 Sensor.settings.txt");
  // Once a port's own file exists, a single run on that port uses it. Another port still gets the
  // plain file.
  std::ofstream(f + "/HQ-3 Sensor (ttyUSB3).settings.txt") << "x";
  EXPECT_EQ(RunSettingsFilePath(f, "HQ-3 Sensor", "/dev/ttyUSB3", ""), f + "/HQ-3 Sensor (ttyUSB3).settings.txt");
  EXPECT_EQ(RunSettingsFilePath(f, "HQ-3 Sensor", "/dev/ttyUSB4", ""), f + "/HQ-3 Sensor.settings.txt");
  fs::remove_all(folder);
}

}  // namespace
