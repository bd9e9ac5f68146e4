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
  } else if (command == "history") {
    options.command = CliCommand::kHistory;
  } else if (command == "backups") {
    options.command = CliCommand::kBackups;
  } else if (command == "settings") {
    const std::string action = i < argc ? argv[i++] : "";
    if (action == "save") options.command = CliCommand::kSettingsSave;
    else if (action == "restore") options.command = CliCommand::kSettingsRestore;
    else if (action == "show") options.command = CliCommand::kSettingsShow;
    else {
      error = action.empty() ? "settings needs save, restore or show"
                             : "unknown settings action \"" + action + "\" (save, restore or show)";
      return false;
    }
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

  const CliCommand cmd = options.command;
  const bool takesPort = cmd == CliCommand::kUpdate || cmd == CliCommand::kSettingsSave ||
                         cmd == CliCommand::kSettingsRestore;
  const bool takesAnswer = cmd == CliCommand::kUpdate || cmd == CliCommand::kSettingsRestore;
  bool& answerGiven = options.answerGiven;
  while (i < argc) {
    const std::string arg = argv[i++];
    if (arg == "--help" || arg == "-h") {
      options.command = CliCommand::kHelp;
      return true;
    }
    if (options.command == CliCommand::kPorts && arg == "--all") {
      options.allPorts = true;
    } else if (takesPort && arg == "--port") {
      std::string port;
      if (!value(arg, port)) return false;
      if (cmd != CliCommand::kUpdate && !options.ports.empty()) {
        error = "give one --port";
        return false;
      }
      for (const std::string& seen : options.ports) {
        if (seen == port) {
          error = "port " + port + " given twice";
          return false;
        }
      }
      options.ports.push_back(port);
      if (options.port.empty()) options.port = port;
    } else if (cmd == CliCommand::kUpdate && arg == "--all-ports") {
      options.everyAnsweringPort = true;
    } else if ((cmd == CliCommand::kHistory || cmd == CliCommand::kBackups) && arg == "--serial") {
      if (!value(arg, options.serial)) return false;
    } else if (cmd == CliCommand::kSettingsSave && arg == "--to") {
      if (!value(arg, options.settingsFile)) return false;
    } else if (cmd == CliCommand::kSettingsRestore && arg == "--from") {
      if (!value(arg, options.settingsFile)) return false;
    } else if (cmd == CliCommand::kSettingsShow && options.settingsFile.empty() &&
               (arg.empty() || arg[0] != '-')) {
      options.settingsFile = arg;
    } else if ((cmd == CliCommand::kUpdate || cmd == CliCommand::kDumpImage) && arg == "--firmware") {
      if (!value(arg, options.firmware)) return false;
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
    } else if (takesAnswer && (arg == "--yes" || arg == "--no")) {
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

  if (cmd == CliCommand::kUpdate && options.everyAnsweringPort && !options.ports.empty()) {
    error = "give either --port or --all-ports";
    return false;
  }
  if (cmd == CliCommand::kUpdate && options.port.empty() && !options.everyAnsweringPort) {
    error = "update needs --port PATH (or several, or --all-ports)";
    return false;
  }
  if ((cmd == CliCommand::kSettingsSave || cmd == CliCommand::kSettingsRestore) && options.port.empty()) {
    error = std::string("settings ") + (cmd == CliCommand::kSettingsSave ? "save" : "restore") +
            " needs --port PATH";
    return false;
  }
  if (cmd == CliCommand::kSettingsRestore && options.settingsFile.empty()) {
    error = "settings restore needs --from FILE";
    return false;
  }
  if (cmd == CliCommand::kSettingsShow && options.settingsFile.empty()) {
    error = "settings show needs the FILE to show";
    return false;
  }
  if (options.command == CliCommand::kDumpImage && options.dumpPath.empty()) {
    error = "dump-image needs the FILE to write";
    return false;
  }
  return true;
}
