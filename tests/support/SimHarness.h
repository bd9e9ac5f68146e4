// Helpers for starting the device simulator in tests.
//
// The simulator (sim/lib, namespace corvsim) plays the far side of the serial line: a communication
// device (NTB by default, DialMate with versionText "JD 1.23"), an SDI-12 sensor behind it and the
// sensor's bootstrap loader, on a pseudo-terminal.
//
// In-process (own thread; the test talks to sim->PortPath() through the serial driver):
//
//   corvsim::SimConfig config;                       // all fields below have working defaults
//   auto sim = simharness::StartSimulator(config);   // nullptr (and a test failure) on error
//   ... DSOpen(port, sim->PortPath().c_str(), 9600) ...
//   corvsim::SimReport r = sim->Report();            // r.address, r.calibrationX4, r.crcMatches ...
//   sim->Update([](corvsim::SimConfig& c) { c.device.batteryPercent = 9; });   // while running
//   sim->WithModel([](corvsim::Model& m) { m.sensor.settings().address = '3'; });
//
// As a child process (the real corvsim program, flags as in `corvsim --help`):
//
//   simharness::SimProcess child;
//   ASSERT_TRUE(child.Start({"--battery", "5"}));     // waits for the port path
//   ... child.PortPath() ...
//   corvsim::SimReport r;
//   ASSERT_TRUE(child.Stop(&r));                      // SIGTERM, wait, read the JSON report
//
// SimConfig (sim/lib/SimConfig.h):
//   device:  versionText "NTB 1.23" | hardwareRevision "B" | batteryPercent 87 | unknownAnswer "ERROR"
//   sensor:  address '0' | type 'p' | version 388 | sdiVersion "13" | vendor "CORVANE" | model "HQ-3"
//            | idExtra "001" | serialNumber "HQ3-104711" | calibrationX4 "0.500 ..." | calibrationXa ""
//            | hasLoader true | versionAfterUpdate 0 (unchanged) | loader LoaderState::Off
//   faults:  commands {FaultKind::NoAnswer|ErrorAnswer|Misapply, match prefix, times (0 = always)}
//            | echo | promptOnly (+ promptOnlyText "\r\r>") | corruptCode | postAlwaysCorrupt
//            | refuseFrames {n,...} | dropIn/garbleIn/dropOut/garbleOut {byte n,...}
//            | cutAfterBlocks n (-1 off) | slowAnswerMs
//   timing:  baudPacing | deviceTimes | eraseMsPerSegment 16 | writeUsPerByte 40 | sdiBaud 1200
//            | sdiBreakMs 12 | sdiLatencyMs 15
//   linkPath (symlink to the pty) | statePath (state file kept between runs)
//
// SimReport (sim/lib/Report.h): portPath, mode ("command" | "loader-bridge" | "sdi12-bridge"),
//   lineRate, address, type, version, serialNumber, calibrationX4, calibrationXa, identification,
//   loader ("off" | "waiting" | "connected"), crcComputed, crcStored, crcMatches, bytesIn, bytesOut,
//   hangups, wakes, frames, badFrames, refusedFrames, blocksWritten, segmentsErased, vectorWrites,
//   loaderStarts, restarts, linkCut, deviceMs (modelled device time), lineMs, commands ("cmd get -ver",
//   "sdi ?I!", "bsl X8000", "bsl W[512].1234", "mode ]", "line hang-up"), faults (what fired).
//
// Device behaviour worth knowing: a hang-up (host closes the port) puts the communication device
// back into command mode, the sensor keeps its state. Erasing information memory (0x1000..0x10FF)
// resets the sensor's address to '0' and empties its calibrations and serial number, as new
// firmware would find them; the host must restore them. "V" restarts the sensor into its
// application; "?post!" says "Code Good" only when the flash CRC (firmware/ImageCrc.h) matches.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Report.h"
#include "SimConfig.h"
#include "Simulator.h"

namespace simharness {

// Starts an in-process simulator; on failure records a test failure and returns nullptr.
std::unique_ptr<corvsim::Simulator> StartSimulator(const corvsim::SimConfig& config = {});

// Path of the corvsim program of this build.
std::string CorvsimPath();

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts corvsim with `args` (a report file is added) and waits up to 5 s for its port path.
  bool Start(const std::vector<std::string>& args = {}, std::string* error = nullptr);
  const std::string& PortPath() const { return portPath_; }
  pid_t pid() const { return pid_; }
  // Stops it (SIGTERM; SIGKILL after 5 s) and reads its report. False when it did not end
  // cleanly or the report is missing or unreadable.
  bool Stop(corvsim::SimReport* report = nullptr, std::string* error = nullptr);
  // The raw JSON report of the last Stop.
  const std::string& ReportText() const { return reportText_; }

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string dir_;
  std::string portPath_;
  std::string reportText_;
};

}  // namespace simharness
