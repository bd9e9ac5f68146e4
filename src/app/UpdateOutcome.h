// How an update run ended, as the workflow itself knows it: the step it stopped at, its result code
// and what became of the sensor's settings. Front ends decide exit statuses and history rows from
// this, never from the wording of the messages the run showed.
#pragma once

#include <cstdint>
#include <string>

#include "common/CorvCodes.h"

// The steps of the digital-sensor update, in the order the workflow takes them.
enum class UpdateStep : int {
  kNone = 0,            // the workflow has not started
  kConnect,             // open the port and find the communication device
  kDeviceCheck,         // an NTB, or a DialMate new enough
  kBattery,             // enough battery for the whole run
  kHandOff,             // the loader host borrows the port
  kSaveSettings,        // read the sensor's settings into the settings file
  kUnfinishedSettings,  // a resumed run takes the settings file an unfinished run left
  kFirmwareWindow,      // the sensor's firmware is one this updater supports
  kNewerFirmware,       // the sensor's firmware is not newer than the image (or the user agrees)
  kSensorType,          // the sensor's type is the selected one (or the user agrees)
  kStopped,             // the user asked to stop before anything was changed or erased
  kLoaderStart,         // the sensor starts its loader
  kAttach,              // the loader host connects to the loader
  kErase,               // INFO memory and flash erased
  kWrite,               // the new firmware written
  kVectors,             // the reset vectors written and the sensor restarted
  kVerify,              // the sensor checks its new firmware
  kRestore,             // the settings written back and read back
  kSetType,             // the sensor type written
  kDone,                // the run finished
};

struct UpdateOutcome {
  UpdateStep step = UpdateStep::kNone;  // the step the run ended at (kDone when it finished)
  int32_t result = corv::kOk;           // 1 on success, else the failing step's negative code
  bool cancelled = false;               // a question was answered Cancel
  bool settingsRestored = false;        // written back to the sensor and read back as saved
  bool sensorTypeSet = false;           // the selected sensor type was written
  bool settingsFileKept = false;        // the settings file is still there after the run
  std::string settingsFile;             // the run's settings file

  bool Succeeded() const { return result >= 0; }
};
