/*
 * Loads a user-chosen firmware file into the loader host. On success it points the window state at
 * the device that the loaded image names. On failure it builds a message from the error code plus
 * any reason the loader gave, tells the user, and returns before any state is touched.
 */
#include "app/FirmwareFileOpen.h"

#include "app/AppPaths.h"
#include "app/UpdateWindow.h"
#include "bsl/CorvBSLHost.h"
#include "catalogue/DeviceCatalogue.h"
#include "common/CorvCodes.h"

using namespace corv;

int32_t OpenFirmwareFile(UpdateWindow& window, CorvBSLHost& host, const std::string& path) {
  UpdateWindowState& state = window.state;
  const size_t slash = path.find_last_of('/');
  // Messages show the bare file name; a path without a slash is used whole.
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);

  std::string reason;
  const int32_t result = BSLLoadTIFile(host, path.c_str(), &reason);
  if (result < 0) {
    std::string text;
    if (result == kErrInvalidFirmwareFile) {
      text = "The file \"" + fileName + "\" is not a valid firmware file.\n" +
             "Please choose a new firmware file to open.";
    } else if (result == kErrNoMemory) {
      text = "The " + state.caption + " ran out of memory opening \"" + fileName + "\".\n" +
             "Please restart this application and try again.";
    } else {
      text = "The " + state.caption + " could not opening \"" + fileName + "\".\n" +
             "Please try again.\nError " + std::to_string(result);
    }
    // Why, in a line of its own after the usual text.
    if (!reason.empty()) text += "\n\nReason: " + reason + ".";
    window.TellUser(text, "File Error", kMsgError);
    return result;
  }

  // A file whose name names no known device is taken to be for the digital sensor.
  if (host.deviceType == 0 || host.deviceType >= kCatalogueSize) host.deviceType = kTypeDigitalSensor;
  state.deviceName = kDisplayNames[host.deviceType];
  state.imageFirmwareNumber = host.imageVersion;
  state.settingsFilePath = SettingsFilePath(state.applicationFolder, state.deviceName);
  state.progressStep = 1;
  // An empty image leaves the previous increment in place rather than dividing by zero. A
  // 2000-byte image, for example, adds kProgressSpan/2000 per byte.
  if (host.ImageLength() > 0) {
    state.progressIncrement = kProgressSpan / static_cast<float>(host.ImageLength());
  }
  window.Beep(kMsgInformation);
  return result;
}
