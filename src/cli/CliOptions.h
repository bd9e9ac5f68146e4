// The command line of corvbsl-cli: which command, and its options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliWindow.h"

enum class CliCommand {
  kNone,
  kHelp,
  kVersion,
  kPorts,
  kUpdate,
  kDumpImage,
  kHistory,
  kBackups,
  kSettingsSave,
  kSettingsRestore,
  kSettingsShow,
};

struct CliOptions {
  CliCommand command = CliCommand::kNone;
  bool allPorts = false;       // ports --all
  std::string port;            // update --port (the first one)
  std::vector<std::string> ports;  // every --port, in order (several: a bench run)
  bool everyAnsweringPort = false;  // update --all-ports
  std::string serial;          // history / backups --serial
  std::string settingsFile;    // settings save --to, settings restore --from, settings show FILE
  std::string firmware;        // --firmware FILE
  std::string dumpPath;        // dump-image FILE
  bool sensorTypeGiven = false;
  int32_t sensorType = 0;      // --sensor-type, as a type code
  bool factory = false;        // --factory
  bool rep = false;            // --rep
  CliAnswer answer = CliAnswer::kAsk;
  bool answerGiven = false;    // --yes or --no was given
  uint32_t logLevel = 30;      // --log-level
};

// Parses argv. On failure returns false and puts a one-line reason into `error`.
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);

// A sensor type given by name ("HQ-3", "HQ-3 Sensor", "OSR Family", "KLT-2 & KLT-6" ...), by its type
// letter's code or a family code (112, 261 ...). -1 when the text names no sensor type.
int32_t ParseSensorType(const std::string& text);
