// The communication device (an NTB or a DialMate) on the host's serial line. In command mode it
// takes commands ending in a carriage return and answers each with text and its prompt ">". The
// single characters ']' (pass bytes straight to the sensor's loader), '[' (relay SDI-12 commands,
// text up to '!'), the grave accent (back to command mode) and '|' (wake the SDI-12 bus) work in
// every mode. A hang-up (DTR dropping) returns it to command mode at 9600 baud. A loader that waits
// for its connection gives up when the grave accent leaves the loader bridge.
#pragma once

#include <cstdint>
#include <string>

#include "FaultPlan.h"
#include "Journal.h"
#include "Sensor.h"
#include "SimConfig.h"
#include "Wire.h"

namespace corvsim {

enum class DeviceMode {
  Command,      // the device's own command protocol
  LoaderBridge, // bytes pass straight to the sensor's loader (after ']')
  SdiBridge,    // SDI-12 commands are relayed to the sensor (after '[')
};

const char* DeviceModeName(DeviceMode mode);

class CommDevice {
 public:
  static constexpr size_t kMaxLine = 256;

  CommDevice(const DeviceConfig& config, const FaultConfig& faults, Sensor& sensor, Journal& journal,
             FaultPlan& plan);

  void Feed(uint8_t byte, Wire& wire);
  // The host closed the port: DTR dropped.
  void HangUp();

  DeviceMode mode() const { return mode_; }
  uint32_t lineRate() const { return rate_; }

 private:
  void SwitchMode(DeviceMode mode, char character);
  void CommandLine(const std::string& line, Wire& wire);
  void SdiCommand(const std::string& command, Wire& wire);
  static std::string Reply(const std::string& body) { return "\r\n" + body + "\r\n>"; }

  const DeviceConfig& config_;
  const FaultConfig& faults_;
  Sensor& sensor_;
  Journal& journal_;
  FaultPlan& plan_;
  DeviceMode mode_ = DeviceMode::Command;
  std::string line_;
  bool lineOverflow_ = false;
  uint32_t rate_ = 9600;
};

}  // namespace corvsim
