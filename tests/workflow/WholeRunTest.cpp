// Whole update runs in-process: RunOneUpdate with a recording window, a protocol session and a
// loader host against the simulator on its own thread. Runs in the sanitizer build as well, so the
// workflow, the protocol layers and the loader host are checked there end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileText.h"
#include "SimHarness.h"
#include "app/AppPaths.h"
#include "app/RunOutcome.h"
#include "app/UpdateHistory.h"
#include "app/UpdateRun.h"
#include "app/UpdateWindow.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"

namespace fs = std::filesystem;
using namespace corv;

namespace {

// Every call the run makes on its window, in order, as "kind: text" lines. The bar's positions are
// also kept apart, readable from another thread while the run is on.
class RecordingWindow : public UpdateWindow {
 public:
  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override {
    Add("message " + std::to_string(kind) + " [" + title + "]: " + text);
  }
  bool AskOkCancel(const std::string& text, const std::string& title) override {
    Add("question [" + title + "]: " + text);
    return true;
  }
  void ShowStatus(const std::string& text) override { Add("status: " + text); }
  void HideStatus() override { Add("hide status"); }
  void DisplayProgress(int position) override {
    position_.store(position);
    std::lock_guard<std::mutex> lock(mutex_);
    positions_.push_back(position);
  }
  void SetConnectText(const std::string& text) override { Add("connect: " + text); }
  void ProcessEvents() override {}
  void Beep(MessageKind kind) override { Add("beep " + std::to_string(kind)); }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> CallsStartingWith(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& call : Calls()) {
      if (call.rfind(head, 0) == 0) found.push_back(call);
    }
    return found;
  }
  std::vector<int> Positions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }
  int Position() const { return position_.load(); }

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<int> positions_;
  std::atomic<int> position_{0};
};

// A front end that words every message its own way: all titles become the one that once meant a
// settings failure, so a status read from titles would change.
class RetitlingWindow : public RecordingWindow {
 public:
  void ShowMessage(const std::string& text, const std::string&, MessageKind kind) override {
    RecordingWindow::ShowMessage(text, "Settings Error", kind);
  }
};

class WholeRun : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) /
              ("wholerun_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    log_ = std::make_unique<CorvLog>((folder_ / "errors.txt").c_str(), kLogProtocol);
    session_ = std::make_unique<DPSession>(log_.get());
    host_ = std::make_unique<CorvBSLHost>(log_.get());
    ASSERT_GE(host_->status, 0);
  }

  void TearDown() override {
    host_->progressReport = nullptr;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void StartSimulator(const corvsim::SimConfig& config = {}) {
    sim_ = simharness::StartSimulator(config);
    ASSERT_NE(sim_, nullptr);
  }

  // A window as the front ends prepare it: the start-up sensor type, the folder, the port.
  std::unique_ptr<RecordingWindow> MakeWindow() {
    auto window = std::make_unique<RecordingWindow>();
    window->state.applicationFolder = folder_.string();
    window->state.errorFilePath = log_->FileName();
    window->state.portName = sim_->PortPath();
    window->state.log = log_.get();
    return window;
  }

  UpdateOutcome RunForOutcome(RecordingWindow& window) { return RunOneUpdate(window, *session_, *host_); }
  int32_t Run(RecordingWindow& window) { return RunOneUpdate(window, *session_, *host_).result; }

  std::string SettingsFile() const {
    return SettingsFilePath(folder_.string(), "HQ-3 Sensor");
  }
  std::string LogText() const { return ReadWholeFile(log_->FileName()); }

  fs::path folder_;
  std::unique_ptr<CorvLog> log_;
  std::unique_ptr<DPSession> session_;
  std::unique_ptr<CorvBSLHost> host_;
  std::unique_ptr<corvsim::Simulator> sim_;
};

// The status texts of a whole successful run, in the order the user sees them.
const std::vector<std::string> kSuccessStatuses = {
    "status: Connecting to HQ-3 Sensor...",
    "status: Checking NTB battery power...",
    "status: Saving settings for this digital sensor...",
    "status: Starting the firmware loader...",
    "status: Erasing firmware memory...",
    "status: Uploading new firmware code...",
    "status: Restarting the HQ-3 Sensor, please wait...",
    "status: Checking new firmware...",
    "status: Restoring settings...",
};

}  // namespace

TEST_F(WholeRun, UpdatesTheSensorTellsEachStepAndDeletesTheSettingsFile) {
  StartSimulator();
  auto window = MakeWindow();
  ASSERT_EQ(Run(*window), kOk);

  std::vector<std::string> statuses = window->CallsStartingWith("status: ");
  ASSERT_EQ(statuses.size(), kSuccessStatuses.size() + 1);
  const std::string last = statuses.back();
  statuses.pop_back();
  EXPECT_EQ(statuses, kSuccessStatuses);
  EXPECT_EQ(last.rfind("status: Successfully updated firmware in ", 0), 0u) << last;
  EXPECT_TRUE(window->CallsStartingWith("message").empty()) << window->CallsStartingWith("message")[0];
  EXPECT_TRUE(window->CallsStartingWith("question").empty());
  EXPECT_EQ(window->CallsStartingWith("connect: "),
            (std::vector<std::string>{"connect: Do NOT disconnect HQ-3 Sensor until finished.",
                                      "connect: You may disconnect your HQ-3 Sensor now."}));
  EXPECT_EQ(window->CallsStartingWith("beep"), std::vector<std::string>{"beep 2"});

  // The bar: from 21 the write moves it to about 90, never back; it ends full.
  const std::vector<int> positions = window->Positions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 100);
  const auto writeStart = std::find(positions.begin(), positions.end(), 21);
  ASSERT_NE(writeStart, positions.end());
  const auto writeEnd = std::find(writeStart, positions.end(), 92);
  ASSERT_NE(writeEnd, positions.end());
  EXPECT_TRUE(std::is_sorted(writeStart, writeEnd));
  EXPECT_NEAR(*(writeEnd - 1), 90, 1);
  EXPECT_TRUE(std::all_of(positions.begin(), positions.end(), [](int p) { return p >= 0 && p <= 100; }));

  EXPECT_FALSE(window->state.updating);
  EXPECT_TRUE(window->state.keepGoing);
  EXPECT_EQ(window->state.settingsFilePath, SettingsFile());
  EXPECT_FALSE(fs::exists(SettingsFile()));

  const corvsim::SimReport report = sim_->Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.serialNumber, "HQ3-104711");
  EXPECT_EQ(report.mode, "command");
  EXPECT_NE(LogText().find("CorvBSL Host: Finished updating device in "), std::string::npos);
}

TEST_F(WholeRun, ASensorWithoutLoaderFailsTellsWhyAndGivesThePortBack) {
  corvsim::SimConfig config;
  config.sensor.hasLoader = false;
  StartSimulator(config);
  auto window = MakeWindow();
  EXPECT_LT(Run(*window), 0);

  const std::string told =
      "message 1 [Firmware Loader Error]: This digital sensor does not have a working firmware "
      "loader..\n\nPlease contact Corvane for help.";
  EXPECT_EQ(window->CallsStartingWith("message"), std::vector<std::string>{told});
  const std::vector<std::string> calls = window->Calls();
  // After the message: the status goes, the bar empties, the connection line asks to connect.
  const auto at = std::find(calls.begin(), calls.end(), told);
  ASSERT_NE(at, calls.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, calls.end()),
            (std::vector<std::string>{"hide status",
                                      "connect: Connect HQ-3 Sensor to computer comm port."}));
  EXPECT_EQ(window->Positions().back(), 0);
  EXPECT_TRUE(window->CallsStartingWith("beep").empty());

  // Nothing was erased; the settings file stays for the next run; the device is back in command
  // mode and the session closed the port.
  EXPECT_TRUE(fs::exists(SettingsFile()));
  const corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.segmentsErased, 0u);
  EXPECT_EQ(report.mode, "command");
  EXPECT_EQ(report.serialNumber, "HQ3-104711");
  EXPECT_GE(report.hangups, 1u);
  EXPECT_NE(LogText().find("ErrorOK Told User:: This digital sensor does not have a working"),
            std::string::npos);
  EXPECT_EQ(LogText().find("Finished updating device"), std::string::npos);
}

TEST_F(WholeRun, AStopFromAnotherThreadEndsTheWriteAndTheNextRunFinishesTheUpdate) {
  StartSimulator();
  auto window = MakeWindow();
  // As a window would on its own thread: once the write is on its way, ask the run to stop.
  std::atomic<bool> runEnded{false};
  std::thread stopper([&] {
    while (!runEnded.load() && window->Position() < 30) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    window->state.keepGoing = false;
  });
  const int32_t result = Run(*window);
  runEnded = true;
  stopper.join();
  ASSERT_EQ(result, kErrCancelled);
  EXPECT_EQ(window->CallsStartingWith("message"),
            std::vector<std::string>{
                "message 1 [Firmware Upload Error]: The HQ-3 Sensor Firmware Updater encountered an "
                "error working with your HQ-3 Sensor.\n\nPlease try again.\n\n[Error -40]"});
  corvsim::SimReport report = sim_->Report();
  EXPECT_GT(report.blocksWritten, 0u);
  EXPECT_FALSE(report.crcMatches);
  // The erase emptied the sensor's settings: the file is all that holds them now.
  EXPECT_TRUE(fs::exists(SettingsFile()));

  // The same window again (a new run sets the flag afresh): the loader is found waiting and the
  // settings come from the file.
  auto again = MakeWindow();
  ASSERT_EQ(Run(*again), kOk) << (again->CallsStartingWith("message").empty()
                                      ? std::string()
                                      : again->CallsStartingWith("message")[0]);
  report = sim_->Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.serialNumber, "HQ3-104711");
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(WholeRun, TheExitStatusComesFromTheStepNotFromTheMessageTitles) {
  struct Scenario {
    const char* name;
    corvsim::SimConfig config;
    UpdateStep step;
    int status;
  };
  corvsim::SimConfig noLoader;
  noLoader.sensor.hasLoader = false;
  corvsim::SimConfig corrupt;
  corrupt.faults.postAlwaysCorrupt = true;
  corvsim::SimConfig lowBattery;
  lowBattery.device.batteryPercent = 5;
  const Scenario scenarios[] = {
      {"low battery", lowBattery, UpdateStep::kBattery, kExitDevice},
      {"no loader", noLoader, UpdateStep::kLoaderStart, kExitLoader},
      {"new code corrupt", corrupt, UpdateStep::kVerify, kExitLoader},
      {"finished", corvsim::SimConfig{}, UpdateStep::kDone, kExitOk},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    StartSimulator(scenario.config);
    fs::remove(folder_ / kHistoryFileName);
    auto window = std::make_unique<RetitlingWindow>();
    window->state.applicationFolder = folder_.string();
    window->state.errorFilePath = log_->FileName();
    window->state.portName = sim_->PortPath();
    window->state.log = log_.get();
    const UpdateOutcome outcome = RunForOutcome(*window);

    EXPECT_EQ(outcome.step, scenario.step);
    EXPECT_EQ(RunStatusOf(outcome), scenario.status);
    if (scenario.status != kExitOk) {
      // The failure was told, under the front end's own title.
      const std::vector<std::string> messages = window->CallsStartingWith("message");
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("[Settings Error]"), std::string::npos) << messages[0];
      EXPECT_LT(outcome.result, 0);
      // The settings file stays only once the settings were saved.
      EXPECT_EQ(outcome.settingsFileKept, scenario.step != UpdateStep::kBattery);
      EXPECT_EQ(outcome.settingsFile, SettingsFile());
    } else {
      EXPECT_TRUE(outcome.settingsRestored);
      EXPECT_TRUE(outcome.sensorTypeSet);
      EXPECT_FALSE(outcome.settingsFileKept);
    }
    // The history row says the same.
    std::vector<UpdateRecord> records;
    ASSERT_GE(ReadUpdateHistory((folder_ / kHistoryFileName).string(), &records), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].exitStatus, scenario.status);
    EXPECT_EQ(records[0].result, RunResultWord(scenario.status));
    sim_.reset();
  }
}
