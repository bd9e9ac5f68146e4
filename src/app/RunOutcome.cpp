#include "app/RunOutcome.h"

#include "common/CorvCodes.h"

using namespace corv;

namespace {

// A run that failed at a step fails for that step's reason.
int StatusOfStep(UpdateStep step) {
  switch (step) {
    case UpdateStep::kConnect:
      return kExitPort;
    case UpdateStep::kDeviceCheck:
    case UpdateStep::kBattery:
    case UpdateStep::kFirmwareWindow:
      return kExitDevice;
    case UpdateStep::kSaveSettings:
    case UpdateStep::kUnfinishedSettings:
      return kExitSettings;
    case UpdateStep::kNewerFirmware:
    case UpdateStep::kSensorType:
    case UpdateStep::kStopped:
      return kExitCancelled;
    case UpdateStep::kHandOff:
    case UpdateStep::kLoaderStart:
    case UpdateStep::kAttach:
    case UpdateStep::kErase:
    case UpdateStep::kWrite:
    case UpdateStep::kVectors:
    case UpdateStep::kVerify:
      return kExitLoader;
    case UpdateStep::kNone:
    case UpdateStep::kRestore:
    case UpdateStep::kSetType:
    case UpdateStep::kDone:
      break;
  }
  return -1;
}

// No step names the failure: classify by the code.
int StatusOfCode(int32_t result) {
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

}  // namespace

int RunStatusOf(const UpdateOutcome& outcome) {
  if (outcome.result >= 0) {
    // Restore failures do not fail the update; a script must still hear of them.
    return outcome.settingsRestored && outcome.sensorTypeSet ? kExitOk : kExitNotRestored;
  }
  if (outcome.result == kErrCancelled || outcome.cancelled) return kExitCancelled;
  const int status = StatusOfStep(outcome.step);
  return status >= 0 ? status : StatusOfCode(outcome.result);
}

const char* RunResultWord(int status) {
  switch (status) {
    case kExitOk: return "updated";
    case kExitNotRestored: return "updated, settings not restored";
    case kExitCancelled: return "cancelled";
    default: return "failed";
  }
}
