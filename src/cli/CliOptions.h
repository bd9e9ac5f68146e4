// The command line of corvbsl-cli: which command, and its options.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliWindow.h"

enum class CliCommand { kNone, kHelp, kVersion, kPorts, kInfo, kUpdate, kDumpImage, kSensorTypes };

// How much an update prints: errors and the summary only, the usual, or the log's lines too.
enum class CliVerbosity { kQuiet, kNormal, kVerbose };

struct CliOptions {
  CliCommand command = CliCommand::kNone;
  bool allPorts = false;       // ports --all
  bool probePorts = false;     // ports --probe: ask each free port whether a device answers
  std::string port;            // update/info --port; empty: the one port where a device answers
  std::string firmware;        // --firmware FILE
  std::string dumpPath;        // dump-image FILE
  bool sensorTypeGiven = false;
  int32_t sensorType = 0;      // --sensor-type, as a type code
  bool factory = false;        // --factory
  bool rep = false;            // --rep
  CliAnswer answer = CliAnswer::kAsk;
  uint32_t logLevel = 30;      // --log-level
  CliVerbosity verbosity = CliVerbosity::kNormal;
  std::string helpText;        // what --help prints for the command it was given to
};

// Parses argv. On failure returns false and puts a one-line reason into `error`.
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);

// A sensor type given by name ("HQ-3", "HQ-3 Sensor", "OSR Family", "KLT-2 & KLT-6" ...), by its type
// letter's code or a family code (112, 261 ...). -1 when the text names no sensor type.
int32_t ParseSensorType(const std::string& text);

// The sensor types --sensor-type takes by name, one per line with its code.
std::string SensorTypeListText();
