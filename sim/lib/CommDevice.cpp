/*
 * Models the communication device's byte-by-byte behaviour. Feed sorts each incoming byte into one
 * of five things: a mode switch, a wake count, a loader byte, part of an SDI-12 command built up
 * to '!', or part of a command-mode line that ends with a carriage return and is answered by
 * CommandLine through the Wire. Between calls it keeps the mode, the partial line, that line's
 * overflow flag and the line rate. SwitchMode always drops the partial line and HangUp does so
 * unless DTR is ignored, so text typed in one mode never completes a command in another. Faults
 * come from FaultConfig flags and from FaultPlan, which counts a hit only when a fault fires.
 */
#include "CommDevice.h"

#include <cstdlib>

namespace corvsim {

namespace {

// Indexed by the code given to "set -baud", so "set -baud 4" selects 115200 and only the codes 0
// to 6 are valid.
constexpr uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};

}  // namespace

const char* DeviceModeName(DeviceMode mode) {
  switch (mode) {
    case DeviceMode::Command: return "command";
    case DeviceMode::LoaderBridge: return "loader-bridge";
    case DeviceMode::SdiBridge: return "sdi12-bridge";
  }
  // Reached only for a value outside the listed enumerators.
  return "command";
}

CommDevice::CommDevice(const DeviceConfig& config, const FaultConfig& faults, Sensor& sensor,
                       Journal& journal, FaultPlan& plan)
    : config_(config), faults_(faults), sensor_(sensor), journal_(journal), plan_(plan) {
  // Any other start character leaves the device in command mode.
  if (config.startBridge == ']') mode_ = DeviceMode::LoaderBridge;
  if (config.startBridge == '[') mode_ = DeviceMode::SdiBridge;
}

void CommDevice::HangUp() {
  // The hang-up is counted and journalled even when the device ignores DTR.
  ++journal_.hangups;
  journal_.Command("line", "hang-up");
  // A device that does not watch DTR stays where the host left it, bridge, rate and all.
  if (config_.ignoreDtr) return;
  mode_ = DeviceMode::Command;
  line_.clear();
  lineOverflow_ = false;
  rate_ = 9600;
}

void CommDevice::SwitchMode(DeviceMode mode, char character) {
  journal_.Command("mode", std::string(1, character));
  mode_ = mode;
  // Dropping the partial line means bytes typed before the switch never join a command in the new
  // mode.
  line_.clear();
  lineOverflow_ = false;
}

void CommDevice::Feed(uint8_t byte, Wire& wire) {
  // These four characters are handled before the mode is looked at, so in the loader bridge they
  // are never passed to the sensor as data.
  switch (byte) {
    case ']': SwitchMode(DeviceMode::LoaderBridge, ']'); return;
    case '[': SwitchMode(DeviceMode::SdiBridge, '['); return;
    case '`':
      // Leaving the loader bridge ends a loader that still waits for its connection: the sensor
      // goes back to its application (a connected loader stays).
      if (mode_ == DeviceMode::LoaderBridge) sensor_.LoaderBridgeLeft();
      SwitchMode(DeviceMode::Command, '`');
      return;
    case '|': ++journal_.wakes; return;
    default: break;
  }
  if (mode_ == DeviceMode::LoaderBridge) {
    sensor_.LoaderByte(byte, wire);
    return;
  }
  if (mode_ == DeviceMode::SdiBridge) {
    if (byte == '\r' || byte == '\n') return;  // a terminal's line end is no part of a command
    // Beyond kMaxLine bytes further characters are dropped, but the '!' check below still runs.
    if (line_.size() < kMaxLine) line_.push_back(static_cast<char>(byte));
    if (byte == '!') {
      std::string command;
      // Swapping hands the command over and leaves line_ empty for the next one.
      command.swap(line_);
      SdiCommand(command, wire);
    }
    return;
  }
  // Command mode.
  if (byte == '\n') return;
  // A lone '\n' is ignored and lines end at '\r', so both "\r" and "\r\n" endings work.
  if (byte != '\r') {
    // Bytes beyond kMaxLine are not kept; the flag records the cut so that the line is refused at
    // its carriage return instead of being run truncated.
    if (line_.size() < kMaxLine) line_.push_back(static_cast<char>(byte));
    else lineOverflow_ = true;
    return;
  }
  std::string line;
  line.swap(line_);
  bool overflow = lineOverflow_;
  lineOverflow_ = false;
  // The echo of the whole line, with a carriage return added, goes out before any answer.
  if (faults_.echo) wire.Send(line + "\r", 0);
  // An overlong line is journalled as its first 40 characters plus "..." and answered as an
  // unknown command.
  if (overflow) {
    journal_.Command("cmd", line.substr(0, 40) + "...");
    wire.Send(Reply(config_.unknownAnswer), 0);
    return;
  }
  CommandLine(line, wire);
}

void CommDevice::SdiCommand(const std::string& command, Wire& wire) {
  if (faults_.echo) wire.Send(command, 0);
  sensor_.Command(command, wire);
}

void CommDevice::CommandLine(const std::string& line, Wire& wire) {
  journal_.Command("cmd", line);
  // The journal entry comes first, so commands swallowed by a fault still appear in it.
  if (faults_.promptOnly) {
    wire.Send(faults_.promptOnlyText, 0);
    return;
  }
  // NoAnswer is tried before ErrorAnswer, so a command matched by both counts only a NoAnswer hit.
  if (plan_.Hits(FaultKind::NoAnswer, "cmd", line)) return;
  if (plan_.Hits(FaultKind::ErrorAnswer, "cmd", line)) {
    wire.Send(Reply("ERROR"), 0);
    return;
  }
  if (line.empty()) {
    wire.Send("\r\n>", 0);
  } else if (line == "get -ver") {
    wire.Send(Reply(config_.versionText), 0);
  } else if (line == "get -hver") {
    wire.Send(Reply(config_.hardwareRevision), 0);
  } else if (line == "get -batt") {
    // Unlike Reply, the battery answer starts with a lone '\r' instead of "\r\n".
    wire.Send("\r" + std::to_string(config_.batteryPercent) + "\r\n>", 0);
  } else if (line.rfind("set -baud ", 0) == 0) {
    std::string code = line.substr(10);
    char* end = nullptr;
    // std::strtol skips leading white space and accepts a sign, so "set -baud  3" is taken as code
    // 3, while "set -baud 3x" leaves end on 'x' and is refused.
    long value = std::strtol(code.c_str(), &end, 10);
    if (code.empty() || *end != '\0' || value < 0 || value > 6) {
      wire.Send(Reply("ERROR"), 0);
      return;
    }
    wire.Send(Reply("OK"), 0);
    rate_ = kRates[value];  // the answer still goes out at the old rate
  } else if (line == "logout") {
    wire.Send(Reply("OK"), 0);
  } else {
    wire.Send(Reply(config_.unknownAnswer), 0);
  }
}

}  // namespace corvsim
