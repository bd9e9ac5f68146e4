// The devices on the far side of the line, wired together: flash, sensor (with its loader) and the
// communication device, plus the journal and the fault plan they share. The simulator's thread
// feeds it bytes; tests may look at it (under the simulator's lock) through Simulator::WithModel.
#pragma once

#include "CommDevice.h"
#include "FaultPlan.h"
#include "Flash.h"
#include "Journal.h"
#include "Sensor.h"
#include "SimConfig.h"

namespace corvsim {

struct Model {
  // `config` must outlive the model: the parts keep referring to it, so changes apply at once.
  explicit Model(SimConfig& config)
      : plan(config.faults, journal),
        sensor(config.sensor, config.timing, flash, journal, plan),
        device(config.device, config.faults, sensor, journal, plan) {
    flash.InstallDefaultApplication(config.faults.corruptCode);
  }

  Flash flash;
  Journal journal;
  FaultPlan plan;
  Sensor sensor;
  CommDevice device;
};

}  // namespace corvsim
