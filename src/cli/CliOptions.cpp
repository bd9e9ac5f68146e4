#include "cli/CliOptions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/SensorTypeSelection.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SensorTypes.h"

namespace {

// Type codes that have a name of their own.
constexpr int32_t kNamedTypes[] = {94,  95,  102, 108, 109, 112, 113, 116, 117, 118, 119,
                                   120, 121, 122, 124, 125, 126, 127, 260, 261, 262};

// Lower case, without blanks, '-', '&' and '_', so "HQ-3", "hq3" and "HQ 3" compare equal.
std::string Key(const std::string& text) {
  std::string key;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '-' || c == '&' || c == '_') continue;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

std::string WithoutSuffix(const std::string& text, const std::string& suffix) {
  if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return text.substr(0, text.size() - suffix.size());
  }
  return text;
}

// A decimal number made of digits only; -1 otherwise.
long DecimalNumber(const std::string& text) {
  if (text.empty() || text.size() > 6) return -1;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::strtol(text.c_str(), nullptr, 10);
}

bool ValidTypeCode(long code) {
  // 0 and 255 are refused by the sensor; the family codes stand above the letters.
  return (code >= 1 && code <= 254) || (code >= kFamilyPQN && code <= kFamilyHQx);
}

}  // namespace

int32_t ParseSensorType(const std::string& text) {
  const long number = DecimalNumber(text);
  if (number >= 0) return ValidTypeCode(number) ? static_cast<int32_t>(number) : -1;
  const std::string key = Key(text);
  if (key.empty()) return -1;
  for (const SensorTypeItem& item : kSensorTypeItems) {
    if (Key(item.caption) == key) return item.code;
  }
  for (int32_t code : kNamedTypes) {
    const std::string name = SensorTypeName(code);
    if (Key(name) == key || Key(WithoutSuffix(name, " Sensor")) == key) return code;
  }
  return -1;
}

bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error) {
  int i = 1;
  if (i >= argc) {
    error = "no command given";
    return false;
  }
  const std::string command = argv[i++];
  if (command == "--help" || command == "-h" || command == "help") {
    options.command = CliCommand::kHelp;
    return true;
  }
  if (command == "--version") {
    options.command = CliCommand::kVersion;
    return true;
  }
  if (command == "ports") {
    options.command = CliCommand::kPorts;
  } else if (command == "update") {
    options.command = CliCommand::kUpdate;
  } else if (command == "dump-image") {
    options.command = CliCommand::kDumpImage;
  } else {
    error = "unknown command \"" + command + "\"";
    return false;
  }

  auto value = [&](const std::string& name, std::string& into) {
    if (i >= argc) {
      error = name + " needs a value";
      return false;
    }
    into = argv[i++];
    return true;
  };

  bool answerGiven = false;
  while (i < argc) {
    const std::string arg = argv[i++];
    if (arg == "--help" || arg == "-h") {
      options.command = CliCommand::kHelp;
      return true;
    }
    if (options.command == CliCommand::kPorts && arg == "--all") {
      options.allPorts = true;
    } else if (options.command == CliCommand::kUpdate && arg == "--port") {
      if (!value(arg, options.port)) return false;
    } else if (options.command != CliCommand::kPorts && arg == "--firmware") {
      if (!value(arg, options.firmware)) return false;
    } else if (options.command == CliCommand::kUpdate && arg == "--settings-from") {
      if (!value(arg, options.settingsFrom)) return false;
      if (options.settingsFrom.empty()) {
        error = "--settings-from needs a file";
        return false;
      }
    } else if (options.command == CliCommand::kUpdate && arg == "--sensor-type") {
      std::string name;
      if (!value(arg, name)) return false;
      options.sensorType = ParseSensorType(name);
      if (options.sensorType < 0) {
        error = "unknown sensor type \"" + name + "\" (try a name such as HQ-3 or a type code)";
        return false;
      }
      options.sensorTypeGiven = true;
    } else if (options.command == CliCommand::kUpdate && (arg == "--factory" || arg == "--rep")) {
      if (options.factory || options.rep) {
        error = "give only one of --factory and --rep";
        return false;
      }
      (arg == "--factory" ? options.factory : options.rep) = true;
    } else if (options.command == CliCommand::kUpdate && (arg == "--yes" || arg == "--no")) {
      if (answerGiven) {
        error = "give only one of --yes and --no";
        return false;
      }
      answerGiven = true;
      options.answer = arg == "--yes" ? CliAnswer::kYes : CliAnswer::kNo;
    } else if (arg == "--log-level") {
      std::string level;
      if (!value(arg, level)) return false;
      const long number = DecimalNumber(level);
      if (number != 0 && number != 1 && number != 10 && number != 30 && number != 40) {
        error = "--log-level must be 0, 1, 10, 30 or 40";
        return false;
      }
      options.logLevel = static_cast<uint32_t>(number);
    } else if (options.command == CliCommand::kDumpImage && options.dumpPath.empty() &&
               (arg.empty() || arg[0] != '-')) {
      options.dumpPath = arg;
    } else {
      error = "unexpected argument \"" + arg + "\" for " + command;
      return false;
    }
  }

  if (options.command == CliCommand::kUpdate && options.port.empty()) {
    error = "update needs --port PATH";
    return false;
  }
  if (options.command == CliCommand::kDumpImage && options.dumpPath.empty()) {
    error = "dump-image needs the FILE to write";
    return false;
  }
  return true;
}
