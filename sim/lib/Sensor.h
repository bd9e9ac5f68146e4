// The SDI-12 sensor behind the communication device: it answers commands addressed to it or to
// '?' with its address, the data and a carriage return, starts its loader on "?B!" and checks its
// application on "?post!". Its address, calibrations, serial number and type live in information
// memory: erasing that memory resets them to what new firmware starts with.
#pragma once

#include <string>

#include "FaultPlan.h"
#include "Flash.h"
#include "Journal.h"
#include "Loader.h"
#include "SimConfig.h"
#include "Wire.h"

namespace corvsim {

struct SensorSettings {
  char address = '0';
  char type = 'p';
  int version = 388;
  std::string serialNumber;
  std::string calibrationX4;
  std::string calibrationXa;
};

class Sensor {
 public:
  Sensor(const SensorConfig& config, const TimingConfig& timing, Flash& flash, Journal& journal,
         FaultPlan& faults);

  // One SDI-12 command (text up to and including '!'); the answer, or nothing when the sensor
  // stays silent, goes to `wire` after the modelled bus time.
  void Command(const std::string& command, Wire& wire);
  // One byte on the loader's line.
  void LoaderByte(uint8_t byte, Wire& wire) { loader_.Feed(byte, wire); }
  // The communication device left its loader bridge with the grave accent.
  void LoaderBridgeLeft();

  // The identification answer without its carriage return.
  std::string Identification() const;
  // What "?post!" finds: true when the application's CRC matches the stored one.
  bool CodeGood() const;

  SensorSettings& settings() { return settings_; }
  const SensorSettings& settings() const { return settings_; }
  Loader& loader() { return loader_; }
  const Loader& loader() const { return loader_; }

 private:
  std::string Answer(const std::string& body);
  void ResetToFactory();

  const SensorConfig& config_;
  const TimingConfig& timing_;
  Flash& flash_;
  Journal& journal_;
  FaultPlan& faults_;
  Loader loader_;
  SensorSettings settings_;
};

}  // namespace corvsim
