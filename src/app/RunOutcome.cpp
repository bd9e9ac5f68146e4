#include "app/RunOutcome.h"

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

int RunStatusOf(int32_t result, const std::vector<std::string>& titles, bool cancelled) {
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

const char* RunResultWord(int status) {
  switch (status) {
    case kExitOk: return "updated";
    case kExitNotRestored: return "updated, settings not restored";
    case kExitCancelled: return "cancelled";
    default: return "failed";
  }
}
