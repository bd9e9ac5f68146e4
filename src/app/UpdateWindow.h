// The window that an update run talks to. The workflow never sees a toolkit: it reads the window
// state below and calls the few user-interface primitives that every front end (the Qt window, the
// command line, the tests) implements. The services built on those primitives (TellUser,
// ReportProgress, CheckFirmwareWindow, the progress bar position) are shared, so every front end
// logs, counts and words them the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/DeviceCatalogue.h"
#include "common/SharedFlag.h"

class CorvLog;

// Kind of a message box: decides its icon and sound.
enum MessageKind : int {
  kMsgWarning = 0,
  kMsgError = 1,
  kMsgInformation = 2,
  kMsgQuestion = 3,
  kMsgPlain = 4,
};

// The built-in image: its firmware number and the length of its packed text.
inline constexpr uint32_t kBuiltInFirmwareNumber = 388;
inline constexpr uint32_t kBuiltInImageLength = 63442;
// The write phase moves the bar by this many hundredths of a block count (35328 / 512 = 69 steps).
inline constexpr float kProgressSpan = 35328.0f;
// Where the bar stands when the flash write begins.
inline constexpr float kProgressWriteStart = 21.0f;

// What the workflow reads from its window, and the run bookkeeping the window keeps. A window that
// runs the workflow on another thread gives the run its own copy, so nothing here is shared while a
// run is on except the keep-going flag.
struct UpdateWindowState {
  std::string caption = "HQ-3 Sensor Firmware Updater";  // device name at start + " Firmware Updater"
  std::string deviceName = "HQ-3 Sensor";  // display name of the selected sensor type
  int32_t selectedSensorType = 112;        // a type letter or a family code (260..263)
  std::string versionFinderPath = "/versionfinder/HQ3-Firmware.txt";
  std::string applicationFolder;           // holds the error file and the settings files
  std::string errorFilePath;               // the diagnostics log file
  std::string settingsFilePath;            // set at the start of every run
  std::string portName;                    // remembered port name (a device path); may be empty
  std::string settingsFrom;                // settings file the user chose to restore from; may be empty
  bool fileCommands = false;               // "-rep" or "-factory"
  bool factoryMode = false;                // "-factory"
  uint32_t imageFirmwareNumber = kBuiltInFirmwareNumber;  // hundredths
  int progressStep = 1;
  float progressIncrement = kProgressSpan / static_cast<float>(kBuiltInImageLength);
  float progressAccumulator = 0.0f;
  // False asks a running erase or write to stop; set from another thread (the window, a signal
  // watch) while the run reads it.
  SharedFlag keepGoing = true;
  bool updating = false;  // a run is in progress
  // Set by a run that could not write the saved settings back: the settings file is then the only
  // copy of the sensor's calibration and is kept although the update succeeded.
  bool keepSettingsFile = false;
  // Set once the run has asked the sensor to start its loader: from then on the sensor may be
  // erased by this run or the next, and its settings file is the copy to restore from.
  bool loaderRequested = false;
  // Set for a run of several ports at once: the port's own name part, so that each port's sensor
  // gets a settings file of its own ("<device name> (<tag>).settings.txt").
  std::string settingsFileTag;
  // What the run told and asked, for its outcome: titles of its error and warning messages, and
  // whether a question was answered Cancel. Cleared at the start of a run.
  std::vector<std::string> problemTitles;
  bool questionCancelled = false;
  CorvLog* log = nullptr;
};

class UpdateWindow {
 public:
  virtual ~UpdateWindow() = default;

  UpdateWindowState state;

  // ---- Provided by each front end -------------------------------------------------------------
  // A modal message with one OK button; returns when the user has closed it.
  virtual void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) = 0;
  // A modal OK/Cancel question with the warning icon; true for OK.
  virtual bool AskOkCancel(const std::string& text, const std::string& title) = 0;
  // Sets and shows the status text (and repaints it).
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void HideStatus() = 0;
  // Draws the progress bar at a position of 0 to 100.
  virtual void DisplayProgress(int position) = 0;
  // The line that tells the user about the connection ("Connect ... to computer comm port.").
  virtual void SetConnectText(const std::string& text) = 0;
  // Repaints and dispatches pending events (a front end without events may do nothing).
  virtual void ProcessEvents() = 0;
  // Sounds the beep of a message kind.
  virtual void Beep(MessageKind kind) = 0;
  // Each progress letter of the erase ('X') and write ('W', one per 512 bytes of the image's text)
  // as it comes, for a front end that counts them.
  virtual void ProgressLetter(char) {}

  // ---- Shared services ------------------------------------------------------------------------
  // Shows the message, then copies its text into the diagnostics log (level 1, "ErrorOK Told User:").
  void TellUser(const std::string& text, const std::string& title, MessageKind kind);

  // Asks an OK/Cancel question and notes a Cancel for the run's outcome. True for OK.
  bool Ask(const std::string& text, const std::string& title);

  // Called by the flash erase ('X') and write ('W') while they run; moves the bar, processes
  // events and returns the keep-going flag.
  bool ReportProgress(char letter);

  // Shows the status text and lets the window repaint.
  void ShowStatusNow(const std::string& text);

  // The progress bar: its position is kept here so the workflow can step it.
  void SetProgress(int position);
  void StepProgress(int by);
  int ProgressPosition() const { return progressPosition_; }

  // Whether the device's firmware number lies in the identity's firmware window; tells the user
  // (or asks, with file commands or factory mode) when it does not. True when the update may go on.
  bool CheckFirmwareWindow(const DeviceIdentity& identity);

 private:
  int progressPosition_ = 0;
};

// A firmware number in hundredths as the user sees it: 388 -> "3.88".
std::string FirmwareNumberText(uint32_t number);
