// What the simulator saw and did: traffic counts, the commands in the order they came, the faults
// that fired and the modelled device time. The report is built from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvsim {

struct Journal {
  static constexpr size_t kMaxCommands = 20000;

  uint64_t bytesIn = 0;    // bytes received from the host (including dropped ones)
  uint64_t bytesOut = 0;   // bytes the devices sent (including dropped ones)
  uint64_t hangups = 0;    // times a host closed the port
  uint64_t wakes = 0;      // '|' characters
  uint64_t frames = 0;     // loader frames received while connected (good or bad)
  uint64_t badFrames = 0;
  uint64_t refusedFrames = 0;  // frames answered "-" on request
  uint64_t blocksWritten = 0;  // acknowledged "W" frames
  uint64_t segmentsErased = 0;
  uint64_t vectorWrites = 0;
  uint64_t loaderStarts = 0;
  uint64_t restarts = 0;       // the sensor started new code after "V"
  bool linkCut = false;        // the link went dead on request
  double deviceMs = 0;         // modelled device time (waited only with device times on)
  double lineMs = 0;           // time the bytes of both directions take on the line
  uint64_t stateVersion = 0;   // moves whenever flash, settings or loader state change
  std::vector<std::string> commands;  // "cmd get -ver", "sdi ?I!", "bsl X8000", "mode ]"
  std::vector<std::string> faults;    // what fired, in order

  void Command(const std::string& role, const std::string& text) {
    if (commands.size() < kMaxCommands) commands.push_back(role + " " + text);
  }
  void Fault(const std::string& what) {
    if (faults.size() < kMaxCommands) faults.push_back(what);
  }
  void Changed() { ++stateVersion; }
};

}  // namespace corvsim
