/*
 * Turns an update message's title and text into next-step advice for the technician. AdviceFor
 * reads the message's code through ErrorCodeInText and looks it up in ByCode, then checks the
 * title, and phrases in the text, in a fixed order. RunAgain and SettingsKept fill in the device
 * name and settings file path from the window state. An empty string means no rule matched.
 */
#include "app/UserAdvice.h"

#include <cstdlib>
#include <cstring>

#include "app/UpdateWindow.h"
#include "common/CorvCodes.h"

using namespace corv;

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Empty when the state names no settings file, so the advice never points to a blank path.
std::string SettingsKept(const UpdateWindowState& state) {
  if (state.settingsFilePath.empty()) return "";
  return " The sensor's settings are kept in \"" + state.settingsFilePath + "\".";
}

// Erase, write and loader failures leave a sensor that only its loader can bring back; the next
// run finds that loader and finishes the sensor.
std::string RunAgain(const UpdateWindowState& state) {
  return "Leave the " + state.deviceName + " connected to the NTB and powered, and run the same update "
         "again: it finds the sensor's loader and finishes the firmware." + SettingsKept(state);
}

// Chooses advice from the code alone, whatever the title is. Codes not listed give an empty
// string, which lets AdviceFor fall through to its title rules.
std::string ByCode(int code, const UpdateWindowState& state) {
  switch (code) {
    case kErrNoAnswer:
    case kErrNoAnswerAllTries:
      return "The sensor stopped answering during the step. Check the cable between the NTB and the "
             "sensor. " + RunAgain(state);
    case kErrCancelled:
      return "The update was stopped before it finished. " + RunAgain(state);
    case kErrCodeCorrupt:
      return "The new firmware did not pass the sensor's own check. " + RunAgain(state);
    case kErrLoaderConnect:
    case kErrLoaderActive:
    case kErrLoaderWaiting:
      return "The sensor's loader did not take the connection. " + RunAgain(state);
    default:
      return "";
  }
}

}  // namespace

// The last "[Error " is tried first, then the last "Error ". For example, "...choice.\nError -5"
// from a connection failure has no bracket, so the second mark finds it and the function returns
// -5. When no digits follow a mark, the next mark is tried.
int ErrorCodeInText(const std::string& text) {
  for (const char* mark : {"[Error ", "Error "}) {
    const size_t at = text.rfind(mark);
    if (at == std::string::npos) continue;
    const char* number = text.c_str() + at + std::strlen(mark);
    char* end = nullptr;
    const long code = std::strtol(number, &end, 10);
    if (end != number) return static_cast<int>(code);
  }
  return 0;
}

// The code advice is worked out first but used only after the title rules for connection, device,
// battery, firmware version and settings. Those titles therefore win even when the text carries a
// listed code.
std::string AdviceFor(const std::string& title, const std::string& text, const UpdateWindowState& state) {
  const std::string byCode = ByCode(ErrorCodeInText(text), state);
  if (title == "Connection Error") {
    if (Contains(text, "already in use")) {
      return "Quit the program that holds the port (\"corvbsl-cli ports\" names it), or choose another "
             "port.";
    }
    if (Contains(text, "permission")) {
      return "Run: sudo adduser \"$USER\" dialout, then log out and in again.";
    }
    return "Check that the NTB is switched on and its cable is plugged in; \"corvbsl-cli ports --probe\" "
           "shows the ports where a device answers.";
  }
  if (title == "Wrong Device" || title == "Wrong Device Version") {
    return "Connect the sensor to an NTB, or to a DialMate with firmware 1.23 on hardware revision B or "
           "newer, and run the update again. Nothing was changed.";
  }
  if (title == "Batteries Too Low") {
    return "Put new batteries in the NTB, then run the same update again. Nothing was changed.";
  }
  if (title == "Wrong Firmware Version") {
    return "This sensor needs another updater; nothing was changed. With --rep (the window: -rep) the "
           "update asks whether to force it.";
  }
  if (title == "Settings Error") {
    if (Contains(text, "more than one sensor")) {
      return "Nothing was erased. Choose this sensor's own file: the window lists the files after this "
             "message; with corvbsl-cli, run the update with --settings-from FILE.";
    }
    // A restore or sensor-type failure comes after programming, so this advice says the firmware
    // is already updated.
    if (Contains(text, "failed to restore") || Contains(text, "failed to set the sensor type")) {
      return "The firmware is updated. Run the same update again to write the settings back, or "
             "calibrate the sensor and set its address by hand." + SettingsKept(state) +
             " Dated copies are in its backups folder.";
    }
    return "Nothing was erased. Check the sensor's SDI-12 wiring to the NTB and run the same update "
           "again.";
  }
  // For example, a "Firmware Upload Error" whose text carries a no-answer code gets the cable
  // advice rather than the plain advice to run the update again.
  if (!byCode.empty()) return byCode;
  // These phrases mark loader failures that happen before anything is erased, so they must be
  // checked before the general loader rule below.
  if (title == "Firmware Loader Error" && Contains(text, "unable to start the CorvBSL engine")) {
    return "Nothing was erased. Run the same update again; if it fails again, unplug the NTB's cable, "
           "plug it in again and retry.";
  }
  if (title == "Firmware Loader Error" && Contains(text, "does not have a working firmware loader")) {
    return "Nothing was erased. This sensor cannot be updated in the field; contact Corvane.";
  }
  // Every other loader, erase, upload or verify failure gets the advice to run the update again.
  if (title == "Firmware Loader Error" || title == "INFO Memory Erase Error" || title == "Firmware Erase Error" ||
      title == "Firmware Upload Error" || title == "Firmware Error") {
    return RunAgain(state);
  }
  return "";
}
