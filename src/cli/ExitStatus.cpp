#include "cli/ExitStatus.h"

#include "common/CorvCodes.h"

using namespace corv;

namespace {

struct TitleClass {
  const char* title;
  int status;
};

// The message a failed run ends with names the step that failed.
constexpr TitleClass kTitleClasses[] = {
    {"Connection Error", kExitPort},
    {"Wrong Device", kExitDevice},
    {"Wrong Device Version", kExitDevice},
    {"Batteries Too Low", kExitDevice},
    {"Wrong Firmware Version", kExitDevice},
    {"Settings Error", kExitSettings},
    {"Firmware Loader Error", kExitLoader},
    {"INFO Memory Erase Error", kExitLoader},
    {"Firmware Erase Error", kExitLoader},
    {"Firmware Upload Error", kExitLoader},
    {"Firmware Error", kExitLoader},
};

int ClassOfTitle(const std::string& title) {
  for (const TitleClass& entry : kTitleClasses) {
    if (title == entry.title) return entry.status;
  }
  return -1;
}

}  // namespace

int UpdateExitStatus(int32_t result, const std::vector<std::string>& titles, bool cancelled) {
  if (result >= 0) {
    // Restore failures are told but do not fail the update; a script must still hear of them.
    for (const std::string& title : titles) {
      if (title == "Settings Error") return kExitNotRestored;
    }
    return kExitOk;
  }
  if (result == kErrCancelled || cancelled) return kExitCancelled;
  if (!titles.empty()) {
    const int status = ClassOfTitle(titles.back());
    if (status >= 0) return status;
  }
  // No message named the step: classify by the code.
  switch (result) {
    case kErrNoDevice:
      return kExitPort;
    case kErrWrongDevice:
    case kErrWrongDeviceVersion:
    case kErrBatteryLow:
      return kExitDevice;
    default:
      return kExitLoader;
  }
}

const char* ExitStatusHelp() {
  return "Exit status:\n"
         "  0   the sensor was updated\n"
         "  2   bad command line (unknown option or sensor type, a missing value)\n"
         "  3   port problem: missing, busy, no permission, not a serial device, or no answer\n"
         "      (without --port: no port, or more than one, where a device answers)\n"
         "  4   wrong communication device or version, low battery, unsupported sensor firmware\n"
         "  5   cancelled: a question was answered Cancel (or could not be asked), or Ctrl-C\n"
         "  6   the sensor's settings could not be read; nothing was erased\n"
         "  7   firmware loader, erase, write or verify failed (run the update again)\n"
         "  8   the firmware file could not be read or written\n"
         "  9   the program could not start (built-in image damaged, out of memory)\n"
         "  10  the firmware was updated but the settings or sensor type were not written back\n";
}
