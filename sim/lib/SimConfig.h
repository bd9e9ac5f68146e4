// Everything a simulator run can be set up with: the communication device, the sensor, the faults
// to play and the line timing. Plain data; the defaults are a healthy NTB with an HQ-3 sensor that
// runs firmware 3.88 and has a working loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvsim {

// Where the sensor's bootstrap loader stands.
enum class LoaderState {
  Off,        // the sensor runs its application; the loader is not listening
  Waiting,    // started, waits for "P"
  Connected,  // takes framed commands
};

const char* LoaderStateName(LoaderState state);
bool ParseLoaderState(const std::string& text, LoaderState* state);

enum class FaultKind {
  NoAnswer,     // the command is swallowed: nothing comes back
  ErrorAnswer,  // the command is answered with ERROR ("-" from the loader)
  Misapply,     // an SDI-12 set command is confirmed but stores something else (a value loses its
                // last character, an address stays as it was)
  LateAnswer,   // an SDI-12 command is answered only `delayMs` later (after the host's window)
  RepeatAnswer, // an SDI-12 command is answered twice
};

// The fault's name in the journal and in the options ("no-answer", "late-answer", ...).
const char* FaultKindName(FaultKind kind);

// A fault bound to commands. `match` is compared with the start of the command as the simulator
// received it: a command-mode line without its carriage return ("get -batt"), an SDI-12 command
// with its '!' ("?X4!"), or a loader frame without its carriage return ("W", "X8000", "@").
struct CommandFault {
  FaultKind kind = FaultKind::NoAnswer;
  std::string match;
  uint32_t times = 1;  // how many matching commands it hits; 0 = every one
  uint32_t hits = 0;   // how many it has hit so far (kept by the simulator)
  uint32_t delayMs = 0;  // LateAnswer: how long the answer is held back
};

struct DeviceConfig {
  std::string versionText = "NTB 1.23";  // answer to "get -ver" ("JD 1.23" for a DialMate)
  std::string hardwareRevision = "B";    // answer to "get -hver"
  int batteryPercent = 87;               // answer to "get -batt"
  std::string unknownAnswer = "ERROR";   // answer to a command it does not know ("ERROR" or "?")
  // The mode at start: 0 command mode, ']' the loader bridge, '[' the SDI-12 relay (as a device
  // that an earlier host left there).
  char startBridge = 0;
  bool ignoreDtr = false;                // a hang-up (DTR dropping) does not end the bridge
};

struct SensorConfig {
  char address = '0';
  char type = 'p';                     // answer to "?X8!" ('p' = HQ-3)
  int version = 388;                   // firmware version in the identification (3 digits)
  std::string sdiVersion = "13";       // 2 characters
  std::string vendor = "CORVANE";      // padded or cut to 8 characters
  std::string model = "HQ-3";          // padded or cut to 6 characters
  std::string idExtra = "001";         // after the version field, at most 13 characters
  std::string serialNumber = "HQ3-104711";  // empty: the sensor has none
  std::string calibrationX4 = "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0";
  std::string calibrationXa;
  bool hasLoader = true;               // false: "?B!" answers "No BSL"
  int versionAfterUpdate = 0;          // version reported once new code has started; 0 = unchanged
  LoaderState loader = LoaderState::Off;  // where the loader stands at start
};

struct FaultConfig {
  std::vector<CommandFault> commands;
  bool echo = false;              // repeat every command (command mode and relay) before answering
  bool promptOnly = false;        // command mode answers every command with only `promptOnlyText`
  std::string promptOnlyText = "\r\r>";
  bool corruptCode = false;       // the application in flash is damaged from the start
  bool postAlwaysCorrupt = false; // "?post!" says "Code Corrupt" whatever the flash holds
  std::vector<uint64_t> refuseFrames;  // numbers (from 1) of loader frames answered "-"
  std::vector<uint64_t> dropIn;        // numbers (from 1) of bytes from the host that are lost
  std::vector<uint64_t> garbleIn;      // ... that arrive with their lowest bit flipped
  std::vector<uint64_t> dropOut;       // numbers (from 1) of bytes to the host that are lost
  std::vector<uint64_t> garbleOut;     // ... that leave with their lowest bit flipped
  int64_t cutAfterBlocks = -1;    // after this many acknowledged "W" blocks nothing answers again
  uint32_t slowAnswerMs = 0;      // extra wait before every answer
};

struct TimingConfig {
  bool baudPacing = false;     // bytes move no faster than the line rate in both directions
  bool deviceTimes = false;    // the modelled device times are really waited
  double eraseMsPerSegment = 16.0;
  double writeUsPerByte = 40.0;   // flash programming time per byte
  double sdiBaud = 1200.0;        // SDI-12 bus: 10 bits per character at this rate
  double sdiBreakMs = 12.0;       // break plus marking before each relayed command
  double sdiLatencyMs = 15.0;     // the sensor thinking before it answers
  double restartMs = 50.0;        // the sensor restarting into new code after "V"
  // The loader forgets a frame whose next byte does not come within this time (0: never). A host
  // sends each frame in one go and keeps the line quiet for a second before its loader check.
  double frameGapMs = 1000.0;
};

struct SimConfig {
  DeviceConfig device;
  SensorConfig sensor;
  FaultConfig faults;
  TimingConfig timing;
  std::string linkPath;   // when set, a symlink to the pseudo-terminal's device end
  std::string statePath;  // when set, flash, settings and loader state are kept in this file
};

}  // namespace corvsim
