// The services every front end shares: message logging, the progress accumulator, the firmware
// window check and the sensor type selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FileText.h"
#include "app/SensorTypeSelection.h"
#include "app/UpdateRun.h"
#include "app/UpdateWindow.h"
#include "app/UpdateWorkflow.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"

namespace {

// A window that keeps every message and question as a Shown entry, every bar position in order,
// and a count of ProcessEvents calls; AskOkCancel returns whatever answer is set, so a test can
// steer a forced update either way.
class RecordingWindow : public UpdateWindow {
 public:
  struct Shown {
    std::string text, title;
    // Questions go into the same list as messages and are marked with -1, so a test can tell a
    // question from a message by its kind.
    int kind;  // -1 for a question
  };
  std::vector<Shown> shown;
  std::vector<int> positions;
  int events = 0;
  bool answer = true;

  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override {
    shown.push_back({text, title, kind});
  }
  bool AskOkCancel(const std::string& text, const std::string& title) override {
    shown.push_back({text, title, -1});
    return answer;
  }
  void ShowStatus(const std::string&) override {}
  void HideStatus() override {}
  void DisplayProgress(int position) override { positions.push_back(position); }
  void SetConnectText(const std::string&) override {}
  void ProcessEvents() override { ++events; }
  void Beep(MessageKind) override {}
};

// The bar starts at 21 and the accumulator at kProgressWriteStart. (63442 + 511) / 512 gives 124
// reports, each adding about (90 - 21) / 124 ≈ 0.5565, so after the last report the bar is at 90.
TEST(ReportProgress, WriteReportsOfTheBuiltInImageMoveTheBarFrom21To90) {
  RecordingWindow window;
  window.state.progressAccumulator = kProgressWriteStart;
  // SetProgress records the first position, so positions[0] is 21 and positions[1] is the first
  // write report: 21 + 0.5565 ≈ 21.557.
  window.SetProgress(21);
  // The writer reports once for every 512 characters of the 63442-character image text.
  const int reports = (kBuiltInImageLength + 511) / 512;
  for (int i = 0; i < reports; ++i) ASSERT_TRUE(window.ReportProgress('W'));
  EXPECT_EQ(window.ProgressPosition(), 90);
  // Each report calls ProcessEvents exactly once, so the event count equals the report count.
  EXPECT_EQ(window.events, reports);
  // Positions only grow and are the rounded accumulator (never truncated).
  for (size_t i = 1; i < window.positions.size(); ++i) {
    EXPECT_LE(window.positions[i - 1], window.positions[i]);
  }
  EXPECT_EQ(window.positions[1], 22);  // 21.557 rounds up
}

// The bar starts at 8. Each 'X' adds progressStep (1): 8, then 9, then 10. The letters are matched
// by case, so a lowercase 'w' moves nothing, unlike 'W'.
TEST(ReportProgress, EraseStepsByTheProgressStepAndOtherLettersLeaveTheBar) {
  RecordingWindow window;
  window.SetProgress(8);
  window.state.progressStep = 1;
  window.ReportProgress('X');
  window.ReportProgress('X');
  EXPECT_EQ(window.ProgressPosition(), 10);
  window.ReportProgress('?');
  window.ReportProgress('w');
  EXPECT_EQ(window.ProgressPosition(), 10);
  EXPECT_EQ(window.events, 4);  // every report lets the window repaint, whatever its letter
}

// ReportProgress hands back state.keepGoing whatever the letter, which is how a stop request
// reaches the writer. The flag starts out true.
TEST(ReportProgress, ReturnsTheKeepGoingFlag) {
  RecordingWindow window;
  EXPECT_TRUE(window.ReportProgress('X'));
  window.state.keepGoing = false;
  EXPECT_FALSE(window.ReportProgress('X'));
  EXPECT_FALSE(window.ReportProgress('W'));
}

// SetProgress and StepProgress clamp the bar to 0..100: 99 + 2 gives 100, and -3 gives 0.
TEST(ProgressBar, StaysWithinItsRange) {
  RecordingWindow window;
  window.SetProgress(99);
  window.StepProgress(2);
  EXPECT_EQ(window.ProgressPosition(), 100);
  window.SetProgress(-3);
  EXPECT_EQ(window.ProgressPosition(), 0);
}

// The log file is removed first, so the text read back comes from this call alone. The log line
// keeps the embedded newline and ends with "\r\n".
TEST(TellUser, ShowsTheMessageThenCopiesItIntoTheLog) {
  const std::string path = testing::TempDir() + "tell_user_log.txt";
  std::remove(path.c_str());
  CorvLog log(path.c_str(), kLogError);
  RecordingWindow window;
  window.state.log = &log;
  window.TellUser("first line\nsecond line", "Some Title", kMsgWarning);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].title, "Some Title");
  EXPECT_EQ(window.shown[0].kind, kMsgWarning);
  const std::string text = ReadWholeFile(path);
  EXPECT_NE(text.find(" - ErrorOK Told User:: first line\nsecond line\r\n"), std::string::npos) << text;
  std::remove(path.c_str());
}

// One firmware number tried against the sensor's window, together with the expected result and the
// end of the shown text.
struct WindowCase {
  uint32_t number;
  bool forcing;      // file commands or factory mode
  bool answer;       // the answer to the question, when one is asked
  bool expected;
  const char* tail;  // end of the text, or nullptr when nothing is shown
};

// For a digital sensor the window is 388..999, and numbers are shown as hundredths: 1000 reads
// "10.00" and 387 reads "3.87". Outside the window, a non-forcing run shows an error and returns
// false. A forcing run asks a question instead and returns the answer.
TEST(CheckFirmwareWindow, AcceptsTheWindowAndTellsOrAsksOutsideIt) {
  const WindowCase cases[] = {
      {388, false, true, true, nullptr},
      {999, false, true, true, nullptr},
      {1000, false, true, false, "running version 10.00.\n\nThis updater only works with firmware version 9.99 (or older)."},
      {387, false, true, false, "running version 3.87.\n\nThis updater only works with firmware version 3.88 (or newer)."},
      {387, true, true, true, "(or newer).\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater."},
      {1000, true, false, false, "(or older).\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater."},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << (c.forcing ? " forcing" : ""));
    RecordingWindow window;
    window.state.fileCommands = c.forcing;
    window.answer = c.answer;
    DeviceIdentity identity{};
    IdentityFill(kTypeDigitalSensor, c.number, &identity);
    EXPECT_EQ(window.CheckFirmwareWindow(identity), c.expected);
    if (c.tail == nullptr) {
      EXPECT_TRUE(window.shown.empty());
      continue;
    }
    ASSERT_EQ(window.shown.size(), 1u);
    const std::string& text = window.shown[0].text;
    EXPECT_EQ(window.shown[0].title, "Wrong Firmware Version");
    EXPECT_EQ(window.shown[0].kind, c.forcing ? -1 : kMsgError);
    // Every out-of-window text, message or question, starts with the same sentence, so only its
    // tail differs.
    EXPECT_EQ(text.rfind("The HQ-3 Sensor Firmware Updater doesn't support this HQ-3 Sensor\nrunning version ", 0), 0u) << text;
    const std::string tail = c.tail;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// 200 lies below the window. factoryMode alone turns the error into a question, and the false
// answer makes the check fail.
TEST(CheckFirmwareWindow, FactoryModeAsksAsFileCommandsDo) {
  RecordingWindow window;
  window.state.factoryMode = true;
  window.answer = false;
  DeviceIdentity identity{};
  IdentityFill(kTypeDigitalSensor, 200, &identity);
  EXPECT_FALSE(window.CheckFirmwareWindow(identity));
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].kind, -1);
}

// When windowApplies is false the number isn't compared at all, so even 5 passes and nothing is
// shown.
TEST(CheckFirmwareWindow, AnyNumberPassesWhenTheWindowDoesNotApply) {
  RecordingWindow window;
  DeviceIdentity identity{};
  identity.firmwareNumber = 5;
  identity.windowMin = 388;
  identity.windowMax = 999;
  identity.windowApplies = false;
  EXPECT_TRUE(window.CheckFirmwareWindow(identity));
  EXPECT_TRUE(window.shown.empty());
}

struct LaunchCase {
  int32_t status;
  const char* text;
};

// A negative start status returns false and shows one "Application Launch Error". -60 and -101
// have texts of their own, and any other status gets the generic text with the status in brackets.
// The log gets both the told text and a constructor error line carrying the status.
TEST(CheckHostConstruction, AFailedStartIsToldAndLoggedByItsStatus) {
  const LaunchCase cases[] = {
      {-60,
       "The HQ-3 Sensor Firmware Updater ran out of memory while allocating internal buffers.\n\n"
       "Please restart this application and try again."},
      {-101,
       "The internal firware file for this HQ-3 Sensor Firmware Updater is corrupt.\n\n"
       "Please restart this application and try again."},
      {-7,
       "The HQ-3 Sensor Firmware Updater got an unexpected error starting up.\n[Error: -7]\n\n"
       "Please restart this application and try again."},
  };
  const std::string path = testing::TempDir() + "launch_error_log.txt";
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.status);
    std::remove(path.c_str());
    RecordingWindow window;
    {
      CorvLog log(path.c_str(), kLogError);
      window.state.log = &log;
      EXPECT_FALSE(CheckHostConstruction(window, c.status));
      window.state.log = nullptr;
    }
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(window.shown[0].text, c.text);
    EXPECT_EQ(window.shown[0].title, "Application Launch Error");
    EXPECT_EQ(window.shown[0].kind, kMsgError);
    const std::string log = ReadWholeFile(path);
    EXPECT_NE(log.find("ErrorOK Told User:: " + std::string(c.text)), std::string::npos) << log;
    EXPECT_NE(log.find("CorvBSL frmMain: HostBSL class got an constructor error (" + std::to_string(c.status) +
                       ")"),
              std::string::npos)
        << log;
  }
  std::remove(path.c_str());
  // A zero status passes with nothing shown and no log set.
  RecordingWindow window;
  EXPECT_TRUE(CheckHostConstruction(window, 0));
  EXPECT_TRUE(window.shown.empty());
}

// Each code gets its own wording around the port name. Only the no-device and no-answer cases
// share the cable hint, and the no-answer case adds an error line after it.
TEST(ConnectionErrorText, NamesThePortAndTheCause) {
  const std::string caption = "HQ-3 Sensor Firmware Updater";
  const std::string tail = "\".\n\nPlease check your serial cable and Comm Port choice.";
  struct Case {
    int32_t code;
    std::string text;
  } cases[] = {
      {corv::kErrPortBusy,
       "Comm Port \"/dev/ttyUSB0\" is already in use by another application.\n"
       "Please choose a new Comm Port to use or quit the application using this port."},
      {corv::kErrPortMissing, "Comm Port \"/dev/ttyUSB0\" isn't available.\nPlease choose a new Comm Port to use."},
      {corv::kErrNotATty, "\"/dev/ttyUSB0\" is not a serial Comm Port.\nPlease choose a new Comm Port to use."},
      {corv::kErrNoDevice, "The " + caption + " is unable to connect to your communication device\n on Comm Port "
                           "\"/dev/ttyUSB0" + tail},
      {corv::kErrNoAnswer, "The " + caption + " is unable to connect to your communication device\n on Comm Port "
                           "\"/dev/ttyUSB0" + tail + "\nError -21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ConnectionErrorText(caption, "/dev/ttyUSB0", c.code), c.text);
  }
  // A refused port points the user at the "dialout" group.
  EXPECT_NE(ConnectionErrorText(caption, "/dev/ttyUSB0", corv::kErrPortDenied).find("\"dialout\""),
            std::string::npos);
}

// One sensor type code, with the item, version finder path and device name it should select.
struct SelectCase {
  int32_t code;
  const char* item;  // nullptr: no item is checked
  const char* path;
  const char* deviceName;
};

// SelectSensorType always stores the code and a device name, and returns an index into
// kSensorTypeItems or -1. Codes without an item leave versionFinderPath as it was. The item and
// the name are chosen apart: 105 checks OSR1 yet is named "Unknown Sensor (type 105)", while 125
// has no item but still gets a name.
TEST(SelectSensorType, ChecksTheItemSetsThePathAndNamesTheDevice) {
  const SelectCase cases[] = {
      {112, "HQ31", "/versionfinder/HQ3-Firmware.txt", "HQ-3 Sensor"},
      {109, "TB5F1", "/versionfinder/TB5-Firmware.txt", "TB-5F Sensor"},
      {113, "TB51", "/versionfinder/TB5-Firmware.txt", "TB-5 Sensor"},
      {105, "OSR1", "/versionfinder/OSR-Firmware.txt", "Unknown Sensor (type 105)"},
      {116, "OSR1", "/versionfinder/OSR-Firmware.txt", "OSR Sensor"},
      {121, "KLT21", "/versionfinder/KLT2-Firmware.txt", "KLT-2 Sensor"},
      {108, "KLT21", "/versionfinder/KLT2-Firmware.txt", "KLT-6 Sensor"},
      {261, "KLT21", "/versionfinder/KLT2-Firmware.txt", "KLT-2 or KLT-6"},
      {260, "PQN1", "/versionfinder/PQN-Firmware.txt", "PQN Family"},
      {95, "NW61", "/versionfinder/NW6-Firmware.txt", "NW-6 Anemometer"},
      {263, nullptr, "/versionfinder/TB5-Firmware.txt", "Unknown Sensor (type 263)"},
      {125, nullptr, "/versionfinder/TB5-Firmware.txt", "ZR-KM Sensor"},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.code);
    UpdateWindowState state;
    state.versionFinderPath = "/versionfinder/TB5-Firmware.txt";  // kept by codes without an item
    const int index = SelectSensorType(state, c.code);
    EXPECT_EQ(state.selectedSensorType, c.code);
    EXPECT_EQ(state.deviceName, c.deviceName);
    EXPECT_EQ(state.versionFinderPath, c.path);
    if (c.item == nullptr) {
      EXPECT_EQ(index, -1);
    } else {
      ASSERT_GE(index, 0);
      EXPECT_STREQ(kSensorTypeItems[index].name, c.item);
    }
  }
}

// Selecting a type changes deviceName only. The caption keeps its HQ-3 text.
TEST(SelectSensorType, TheCaptionDoesNotFollowTheSelection) {
  UpdateWindowState state;
  SelectSensorType(state, 122);
  EXPECT_EQ(state.deviceName, "7QA Sensor");
  EXPECT_EQ(state.caption, "HQ-3 Sensor Firmware Updater");
}

}  // namespace
