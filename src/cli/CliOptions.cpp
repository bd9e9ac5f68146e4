#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/SensorTypeSelection.h"
#include "cli/ExitStatus.h"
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

std::string SensorTypeListText() {
  std::string text;
  std::set<int32_t> listed;
  auto add = [&](int32_t code, const std::string& name) {
    if (!listed.insert(code).second) return;
    char line[96];
    std::snprintf(line, sizeof line, "  %-28s %d\n", name.c_str(), code);
    text += line;
  };
  for (const SensorTypeItem& item : kSensorTypeItems) {
    std::string caption = item.caption;
    const size_t amp = caption.find("&&");
    if (amp != std::string::npos) caption.replace(amp, 2, "&");
    add(item.code, caption);
  }
  for (int32_t code : kNamedTypes) add(code, WithoutSuffix(SensorTypeName(code), " Sensor"));
  return text;
}

namespace {

constexpr const char* kCommands[] = {"ports", "info", "update", "dump-image"};

// The options shared by the commands that talk to a device.
struct DeviceOptions {
  std::string logLevel;
  bool quiet = false;
  bool verbose = false;
};

void AddPort(CLI::App& command, CliOptions& options) {
  command.add_option("-p,--port", options.port,
                     "the serial port of the NTB or DialMate (default: the one port where a device answers)")
      ->type_name("PATH");
}

void AddDeviceOptions(CLI::App& command, DeviceOptions& device) {
  command.add_option("--log-level", device.logLevel, "detail of the diagnostics log: 0, 1, 10, 30 (default) or 40")
      ->type_name("N");
  command.add_flag("-q,--quiet", device.quiet, "print only errors and the closing summary");
  command.add_flag("-v,--verbose", device.verbose, "echo the diagnostics log's lines and the run's result code");
}

bool CheckDeviceOptions(const DeviceOptions& device, CliOptions& options, std::string& error) {
  if (device.quiet && device.verbose) {
    error = "give only one of --quiet and --verbose";
    return false;
  }
  options.verbosity = device.quiet ? CliVerbosity::kQuiet : device.verbose ? CliVerbosity::kVerbose : CliVerbosity::kNormal;
  if (device.logLevel.empty()) return true;
  const long number = DecimalNumber(device.logLevel);
  if (number != 0 && number != 1 && number != 10 && number != 30 && number != 40) {
    error = "--log-level must be 0, 1, 10, 30 or 40";
    return false;
  }
  options.logLevel = static_cast<uint32_t>(number);
  return true;
}

// CLI11's words for a missing value name the option first ("--port: 1 required PATH missing").
std::string UsageErrorText(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("required") != std::string::npos) {
    const size_t colon = what.find(':');
    if (colon != std::string::npos) return what.substr(0, colon) + " needs a value";
  }
  return what;
}

}  // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error) {
  if (argc < 2) {
    error = "no command given";
    return false;
  }
  const std::string first = argv[1];
  if (first == "help") {
    options.command = CliCommand::kHelp;
    return true;
  }
  if (!first.empty() && first[0] != '-') {
    bool known = false;
    for (const char* command : kCommands) known = known || first == command;
    if (!known) {
      error = "unknown command \"" + first + "\"";
      return false;
    }
  }

  CLI::App app{"updates the firmware of a Corvane digital (SDI-12) sensor", "corvbsl-cli"};
  app.require_subcommand(0, 1);
  bool version = false;
  app.add_flag("--version", version, "print the version and exit");

  CLI::App* ports = app.add_subcommand("ports", "list the serial ports");
  ports->add_flag("-a,--all", options.allPorts, "also probe the usual device nodes the system did not list");
  ports->add_flag("--probe", options.probePorts, "ask each free port whether an NTB or DialMate answers");
  DeviceOptions portsDevice;
  ports->add_option("--log-level", portsDevice.logLevel, "detail of the diagnostics log")->type_name("N");

  CLI::App* info = app.add_subcommand("info", "show the communication device and its sensor; changes nothing");
  AddPort(*info, options);
  DeviceOptions infoDevice;
  AddDeviceOptions(*info, infoDevice);

  CLI::App* update = app.add_subcommand("update", "update the sensor's firmware");
  AddPort(*update, options);
  update->add_option("-f,--firmware", options.firmware, "a TI-Text firmware file in place of the built-in image")
      ->type_name("FILE");
  std::string sensorType;
  update->add_option("-t,--sensor-type", sensorType,
                     "the type the sensor is set to: a name (HQ-3, 7QA, \"OSR Family\") or a type code; "
                     "\"list\" lists them")
      ->type_name("NAME|CODE");
  bool yes = false;
  bool no = false;
  update->add_flag("--factory", options.factory, "factory mode: the stops that allow forcing ask instead");
  update->add_flag("--rep", options.rep, "representative mode: as --factory, without the factory settings");
  update->add_flag("-y,--yes", yes, "answer every question OK");
  update->add_flag("-n,--no", no, "answer every question Cancel");
  DeviceOptions updateDevice;
  AddDeviceOptions(*update, updateDevice);

  CLI::App* dump = app.add_subcommand("dump-image", "write the firmware image as TI-Text");
  dump->add_option("FILE", options.dumpPath, "the TI-Text file to write")->type_name("FILE");
  dump->add_option("-f,--firmware", options.firmware, "a TI-Text file to read in place of the built-in image")
      ->type_name("IN");

  for (CLI::App* command : {ports, info, update, dump}) {
    command->footer(ExitStatusHelp());
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    options.command = CliCommand::kHelp;
    if (!app.get_subcommands().empty()) options.helpText = app.help();
    return true;
  } catch (const CLI::CallForAllHelp&) {
    options.command = CliCommand::kHelp;
    return true;
  } catch (const CLI::ParseError& e) {
    error = UsageErrorText(e);
    return false;
  }

  if (version) {
    options.command = CliCommand::kVersion;
    return true;
  }
  if (ports->parsed()) {
    options.command = CliCommand::kPorts;
    return CheckDeviceOptions(portsDevice, options, error);
  }
  if (info->parsed()) {
    options.command = CliCommand::kInfo;
    return CheckDeviceOptions(infoDevice, options, error);
  }
  if (dump->parsed()) {
    options.command = CliCommand::kDumpImage;
    if (options.dumpPath.empty()) {
      error = "dump-image needs the FILE to write";
      return false;
    }
    return true;
  }
  if (!update->parsed()) {
    error = "no command given";
    return false;
  }
  options.command = CliCommand::kUpdate;
  if (!CheckDeviceOptions(updateDevice, options, error)) return false;
  if (yes && no) {
    error = "give only one of --yes and --no";
    return false;
  }
  options.answer = yes ? CliAnswer::kYes : no ? CliAnswer::kNo : CliAnswer::kAsk;
  if (options.factory && options.rep) {
    error = "give only one of --factory and --rep";
    return false;
  }
  if (sensorType == "list") {
    options.command = CliCommand::kSensorTypes;
    return true;
  }
  if (!update->get_option("--sensor-type")->empty()) {
    options.sensorType = ParseSensorType(sensorType);
    if (options.sensorType < 0) {
      error = "unknown sensor type \"" + sensorType + "\" (see --sensor-type list)";
      return false;
    }
    options.sensorTypeGiven = true;
  }
  return true;
}
