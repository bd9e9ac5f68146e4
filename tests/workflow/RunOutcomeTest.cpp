// The exit status of a run from its typed outcome: one status per step a run can end at, and the
// code and Cancel rules that come before the step.
#include <gtest/gtest.h>

#include <string>

#include "app/RunOutcome.h"
#include "app/UpdateOutcome.h"
#include "common/CorvCodes.h"

using namespace corv;

namespace {

// Builds an outcome that ended at the given step with the given code. cancelled marks that the
// user chose Cancel.
UpdateOutcome Failed(UpdateStep step, int32_t result, bool cancelled = false) {
  UpdateOutcome outcome;
  outcome.step = step;
  outcome.result = result;
  outcome.cancelled = cancelled;
  return outcome;
}

// A finished run exits with kExitOk only when the settings were restored and the sensor type was
// set. Either one missing gives kExitNotRestored.
UpdateOutcome Finished(bool restored, bool typeSet) {
  UpdateOutcome outcome;
  outcome.step = UpdateStep::kDone;
  outcome.result = kOk;
  outcome.settingsRestored = restored;
  outcome.sensorTypeSet = typeSet;
  return outcome;
}

// The name is printed when a row's status is wrong.
struct Case {
  const char* name;
  UpdateOutcome outcome;
  int status;
};

}  // namespace

// The step outranks the code: a port code at the hand-off still gives kExitLoader. The cancelled
// flag outranks both, as in the firmware window row where kErrWrongDeviceVersion with Cancel gives
// kExitCancelled. kErrCancelled without the flag also gives kExitCancelled at the stop, erase and
// write steps. Only with kNone does the code alone pick the status.
TEST(RunOutcome, EachWayARunEndsHasItsExitStatus) {
  const Case cases[] = {
      {"finished and restored", Finished(true, true), kExitOk},
      {"finished, settings not restored", Finished(false, true), kExitNotRestored},
      {"finished, type not set", Finished(true, false), kExitNotRestored},
      {"finished, neither", Finished(false, false), kExitNotRestored},
      {"connect", Failed(UpdateStep::kConnect, kErrNoDevice), kExitPort},
      {"wrong device", Failed(UpdateStep::kDeviceCheck, kErrWrongDevice), kExitDevice},
      {"old dialmate", Failed(UpdateStep::kDeviceCheck, kErrWrongDeviceVersion), kExitDevice},
      {"battery", Failed(UpdateStep::kBattery, kErrBatteryLow), kExitDevice},
      {"hand-off with a port code", Failed(UpdateStep::kHandOff, kErrNoDevice), kExitLoader},
      {"settings unreadable", Failed(UpdateStep::kSaveSettings, kErrNoAnswer), kExitSettings},
      {"settings ambiguous", Failed(UpdateStep::kSaveSettings, kErrSettingsAmbiguous), kExitSettings},
      {"settings retrieve question cancelled", Failed(UpdateStep::kSaveSettings, kErrCancelled, true),
       kExitCancelled},
      {"unfinished run's file", Failed(UpdateStep::kUnfinishedSettings, kErrSettingsOtherSensor), kExitSettings},
      {"firmware window told", Failed(UpdateStep::kFirmwareWindow, kErrWrongDeviceVersion), kExitDevice},
      {"firmware window asked, cancelled", Failed(UpdateStep::kFirmwareWindow, kErrWrongDeviceVersion, true),
       kExitCancelled},
      {"newer firmware cancelled", Failed(UpdateStep::kNewerFirmware, kErrCancelled, true), kExitCancelled},
      {"sensor type cancelled", Failed(UpdateStep::kSensorType, kErrCancelled, true), kExitCancelled},
      {"stopped before the loader", Failed(UpdateStep::kStopped, kErrCancelled), kExitCancelled},
      {"loader start", Failed(UpdateStep::kLoaderStart, kErrNoLoader), kExitLoader},
      {"attach", Failed(UpdateStep::kAttach, kErrLoaderConnect), kExitLoader},
      {"erase", Failed(UpdateStep::kErase, kErrNoAnswer), kExitLoader},
      {"erase stopped by the user", Failed(UpdateStep::kErase, kErrCancelled), kExitCancelled},
      {"write", Failed(UpdateStep::kWrite, kErrNoAnswer), kExitLoader},
      {"write stopped by the user", Failed(UpdateStep::kWrite, kErrCancelled), kExitCancelled},
      {"vectors", Failed(UpdateStep::kVectors, kErrNoAnswer), kExitLoader},
      {"verify corrupt", Failed(UpdateStep::kVerify, kErrCodeCorrupt), kExitLoader},
      // Without a step, the code decides.
      {"no step, no device", Failed(UpdateStep::kNone, kErrNoDevice), kExitPort},
      {"no step, wrong device", Failed(UpdateStep::kNone, kErrWrongDevice), kExitDevice},
      {"no step, battery", Failed(UpdateStep::kNone, kErrBatteryLow), kExitDevice},
      {"no step, other", Failed(UpdateStep::kNone, kErrNoAnswer), kExitLoader},
  };
  // Each row is checked on its own, so one wrong status does not hide the others.
  for (const Case& c : cases) {
    EXPECT_EQ(RunStatusOf(c.outcome), c.status) << c.name;
  }
}

// The word written to the history: three statuses have their own word, and the four failure
// statuses share "failed".
TEST(RunOutcome, TheHistoryWordFollowsTheStatus) {
  EXPECT_STREQ(RunResultWord(kExitOk), "updated");
  EXPECT_STREQ(RunResultWord(kExitNotRestored), "updated, settings not restored");
  EXPECT_STREQ(RunResultWord(kExitCancelled), "cancelled");
  // Port, device, settings and loader failures are not told apart in the word; only the exit
  // status keeps them apart.
  for (int status : {kExitPort, kExitDevice, kExitSettings, kExitLoader}) {
    EXPECT_STREQ(RunResultWord(status), "failed") << status;
  }
}
