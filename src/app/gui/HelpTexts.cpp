/*
 * Builds the plain-text bodies of the Help and About boxes by joining fixed sentences with the
 * caption and device name the window passes in. The help text is a fixed sequence of steps and
 * warnings, with one optional paragraph about erased data, and ends with the contact block. The
 * about text names the running system from uname, then adds the engine and protocol versions and
 * the rights notice.
 */
#include "app/gui/HelpTexts.h"

#include <sys/utsname.h>

const char* const kCorvaneContactBlock =
    "Corvane Devices, Inc.\n"
    "2150 NE Larkspur Industrial Way\n"
    "Pullman, WA 99163  USA\n"
    "Telephone: +1 509-555-0142\n"
    "Fax: +1 509-555-0143\n"
    "E-mail: support@corvane-devices.example\n"
    "Web: https://www.corvane-devices.example\n";

const char* const kCorvaneRightsNotice =
    " 2009-2026 Corvane Devices, Inc. All rights reserved.\n"
    "This software may be used only with Corvane instruments.";

std::string BuildHelpText(const std::string& caption, const std::string& deviceName,
                          bool erasesData) {
  const std::string& d = deviceName;
  // Every sentence repeats the device name through `d`; with deviceName "Sensor X" this first line
  // reads "...operates your Sensor X.".
  std::string text = "The " + caption + " replaces the firmware that operates your " + d + ".\n";
  text += "Following the simple steps will help ensure a successful update.\n\n";
  // Only this paragraph depends on `erasesData`; every other part of the text is always present.
  if (erasesData) {
    text += "WARNING: Updating the firmware in your " + d +
            " will erase any stored measurement data.\n" +
            "Please download any measurement data stored in your " + d +
            " that you want to save.\n\n";
  }
  text += "Before beginning these steps, please make sure your instrument is powered on.\n\n";
  text += "Step 1. Connect your " + d + " to an available serial communication port " +
          "on your computer.\n\n";
  text += "Step 2. Select the correct serial port from the Comm Port control.\n\n";
  text += "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n";
  text += "WARNING: Do not disconnect your " + d + " from the computer while the updater is running.\n" +
          "An incomplete firmware update could leave your " + d + " unusable.\n\n";
  text += "WARNING: Do not quit the " + d + " Firmware Updater while the updater is running.\n" +
          "An incomplete firmware update could leave your " + d + " unusable.\n\n";
  text += "Step 4. Once the update is complete, you can disconnect your " + d +
          " from the computer.\n" + "Please verify your " + d + " configuration is correct. " +
          "Enjoy using the updated firmware version.\n\n";
  text += "If you have trouble with this " + d + " Firmware Updater, Please contact Corvane or\n" +
          "an authorized Corvane Distributor for help:\n\n";
  text += kCorvaneContactBlock;
  return text;
}

std::string SystemName() {
  utsname names{};
  // A failed call or an empty system name both fall back to "Linux", so the About text never shows
  // an empty system name.
  if (uname(&names) != 0 || names.sysname[0] == '\0') return "Linux";
  return names.sysname;
}

std::string BuildAboutText(const std::string& fileVersion) {
  std::string text = "Corvane Universal Firmware Updater for " + SystemName() + "\n\n";
  // With an empty version, the line feed below still ends the product line's blank line, so the
  // protocol line then follows one extra empty line.
  if (!fileVersion.empty()) text += "CorvBSL Engine version " + fileVersion;
  text += "\nCommunication Protocol version ";
  text += kProtocolVersion;
  text += "\n\n";
  text += "\u00A9";  // the copyright sign
  text += kCorvaneRightsNotice;
  return text;
}
