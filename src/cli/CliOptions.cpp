/*
 * Turns argv into CliOptions in stages. CheckFirstWords settles "help" and refuses unknown
 * commands or settings actions before CLI11 sees them. BuildCommandLine registers the subcommands
 * on a CommandLine whose members CLI11 fills. RunParser parses and settles help requests.
 * CheckParsedCommand picks the command and checks the rules CLI11 cannot express, such as flags
 * that exclude each other or a single --port. ParseSensorType and SensorTypeListText resolve
 * sensor-type names against kSensorTypeItems and kNamedTypes.
 */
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
  // Drops blanks, '-', '&' and '_' and lower-cases the rest, so "HQ-3" and "hq 3" both become
  // "hq3".
  std::string key;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '-' || c == '&' || c == '_') continue;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

std::string WithoutSuffix(const std::string& text, const std::string& suffix) {
  // Requires text to be strictly longer than the suffix, so text equal to the suffix is returned
  // whole. For example, "HQ-3 Sensor" becomes "HQ-3".
  if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return text.substr(0, text.size() - suffix.size());
  }
  return text;
}

// A decimal number made of digits only; -1 otherwise.
long DecimalNumber(const std::string& text) {
  // More than six digits is refused, so strtol cannot overflow. For example, "030" gives 30, while
  // "12a" and "" give -1.
  if (text.empty() || text.size() > 6) return -1;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::strtol(text.c_str(), nullptr, 10);
}

// For example, 112 passes and 0 and 255 do not. Codes from kFamilyPQN to kFamilyHQx also pass.
bool ValidTypeCode(long code) {
  // 0 and 255 are refused by the sensor; the family codes stand above the letters.
  return (code >= 1 && code <= 254) || (code >= kFamilyPQN && code <= kFamilyHQx);
}

}  // namespace

// Text made only of digits is decided as a code and never tried as a name, so an invalid number
// gives -1. Names are tried against the item captions first and then against kNamedTypes, with or
// without " Sensor", and the first match wins.
int32_t ParseSensorType(const std::string& text) {
  const long number = DecimalNumber(text);
  if (number >= 0) return ValidTypeCode(number) ? static_cast<int32_t>(number) : -1;
  const std::string key = Key(text);
  // Text made only of blanks or separators gives an empty key, which is refused before it could
  // match anything.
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

// The set keeps each code once, and the items are added first, so a code listed there shows its
// caption rather than its type name. Only the first "&&" in a caption becomes "&".
std::string SensorTypeListText() {
  std::string text;
  std::set<int32_t> listed;
  auto add = [&](int32_t code, const std::string& name) {
    if (!listed.insert(code).second) return;
    char line[96];
    // The name column is 28 wide, and snprintf cuts a line at 95 characters.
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

// The commands CheckFirstWords accepts as a first word. "help" is handled before this list is
// consulted.
constexpr const char* kCommands[] = {"ports", "info", "update", "dump-image", "settings", "backups", "history"};

// The options shared by the commands that talk to a device.
struct DeviceOptions {
  std::string logLevel;
  bool quiet = false;
  bool verbose = false;
};

// What update takes beyond CliOptions' own fields; checked once CLI11 has filled it.
struct UpdateWords {
  std::string sensorType;
  bool yes = false;
  bool no = false;
  DeviceOptions device;
};

// The settings commands' words that are checked after parsing.
struct SettingsWords {
  std::vector<std::string> ports;
  bool restoreYes = false;
  bool restoreNo = false;
  DeviceOptions saveDevice;
  DeviceOptions restoreDevice;
};

// The parser and what it fills. CLI11 keeps pointers to these members, so it lives in one place.
struct CommandLine {
  // CLI11 keeps pointers into the members of this struct, so a CommandLine must stay in place from
  // BuildCommandLine until the checks end.
  CLI::App app{"updates the firmware of a Corvane digital (SDI-12) sensor", "corvbsl-cli"};
  bool version = false;
  // Subcommand handles set by BuildCommandLine. CheckParsedCommand dereferences each of them.
  CLI::App* ports = nullptr;
  CLI::App* info = nullptr;
  CLI::App* update = nullptr;
  CLI::App* dump = nullptr;
  CLI::App* save = nullptr;
  CLI::App* restore = nullptr;
  CLI::App* show = nullptr;
  CLI::App* backups = nullptr;
  CLI::App* history = nullptr;
  DeviceOptions portsDevice;
  DeviceOptions infoDevice;
  UpdateWords updateWords;
  SettingsWords settingsWords;
};

// How far a stage of parsing got: go on to the next, the answer is ready, or the words are refused.
enum class ParseStep { kGoOn, kDone, kRefused };

// Used by info, which takes a single port. update registers its own list option instead.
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

// Verbosity is always set. logLevel is changed only when --log-level was given, and it must be one
// of the five listed values; for example, "abc" becomes -1 and is refused.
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
  // For example, "--port: 1 required PATH missing" becomes "--port needs a value".
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("required") != std::string::npos) {
    const size_t colon = what.find(':');
    if (colon != std::string::npos) return what.substr(0, colon) + " needs a value";
  }
  return what;
}

// An unknown command or settings action is named as such, not as CLI11's "extra arguments".
ParseStep CheckFirstWords(int argc, char** argv, CliOptions& options, std::string& error) {
  // Only the program name means no command.
  if (argc < 2) {
    error = "no command given";
    return ParseStep::kRefused;
  }
  const std::string first = argv[1];
  // "help" counts only as the first word.
  if (first == "help") {
    options.command = CliCommand::kHelp;
    return ParseStep::kDone;
  }
  // Only a word not starting with '-' is checked as an action, so "settings --help" goes on to
  // CLI11.
  if (first == "settings" && argc > 2 && argv[2][0] != '-') {
    const std::string action = argv[2];
    if (action != "save" && action != "restore" && action != "show") {
      error = "unknown settings action \"" + action + "\" (save, restore or show)";
      return ParseStep::kRefused;
    }
  }
  // First words starting with '-', such as --version, are left for CLI11.
  if (!first.empty() && first[0] != '-') {
    bool known = false;
    for (const char* command : kCommands) known = known || first == command;
    if (!known) {
      error = "unknown command \"" + first + "\"";
      return ParseStep::kRefused;
    }
  }
  return ParseStep::kGoOn;
}

void AddPortsCommand(CommandLine& line, CliOptions& options) {
  line.ports = line.app.add_subcommand("ports", "list the serial ports");
  line.ports->add_flag("-a,--all", options.allPorts, "also probe the usual device nodes the system did not list");
  line.ports->add_flag("--probe", options.probePorts, "ask each free port whether an NTB or DialMate answers");
  line.ports->add_option("--log-level", line.portsDevice.logLevel, "detail of the diagnostics log")->type_name("N");
}

void AddInfoCommand(CommandLine& line, CliOptions& options) {
  line.info = line.app.add_subcommand("info", "show the communication device and its sensor; changes nothing");
  AddPort(*line.info, options);
  AddDeviceOptions(*line.info, line.infoDevice);
}

void AddUpdateCommand(CommandLine& line, CliOptions& options) {
  CLI::App* update = line.app.add_subcommand("update", "update the sensor's firmware");
  UpdateWords& words = line.updateWords;
  // Each --port takes exactly one value and repeated options accumulate, so "-p a -p b" gives {a,
  // b}.
  update
      ->add_option("-p,--port", options.ports,
                   "the serial port of the NTB or DialMate (default: the one port where a device answers); "
                   "several --port update their sensors at once")
      ->type_name("PATH")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  update->add_flag("--all-ports", options.everyAnsweringPort,
                   "update the sensors on every free port where an NTB or DialMate answers, at once");
  update->add_option("-f,--firmware", options.firmware, "a TI-Text firmware file in place of the built-in image")
      ->type_name("FILE");
  update->add_option("-t,--sensor-type", words.sensorType,
                     "the type the sensor is set to: a name (HQ-3, 7QA, \"OSR Family\") or a type code; "
                     "\"list\" lists them")
      ->type_name("NAME|CODE");
  update->add_flag("--factory", options.factory, "factory mode: the stops that allow forcing ask instead");
  update->add_flag("--rep", options.rep, "representative mode: as --factory, without the factory settings");
  update->add_flag("-y,--yes", words.yes, "answer every question OK");
  update->add_flag("-n,--no", words.no, "answer every question Cancel");
  update->add_option("--settings-from", options.settingsFrom,
                     "restore the sensor from this settings file (when the files of several sensors could be "
                     "this sensor's)")
      ->type_name("FILE");
  AddDeviceOptions(*update, words.device);
  line.update = update;
}

void AddDumpImageCommand(CommandLine& line, CliOptions& options) {
  line.dump = line.app.add_subcommand("dump-image", "write the firmware image as TI-Text");
  line.dump->add_option("FILE", options.dumpPath, "the TI-Text file to write")->type_name("FILE");
  line.dump->add_option("-f,--firmware", options.firmware, "a TI-Text file to read in place of the built-in image")
      ->type_name("IN");
}

// save and restore take exactly one port; collected as a list so that a second one is refused by name.
void AddSettingsPort(CLI::App& command, std::vector<std::string>& ports) {
  // required() ensures at least one port is given, and CheckSettingsCommand refuses a second one.
  command.add_option("-p,--port", ports, "the serial port of the NTB or DialMate")
      ->type_name("PATH")
      ->required()
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddSettingsCommands(CommandLine& line, CliOptions& options) {
  SettingsWords& words = line.settingsWords;
  CLI::App* settings = line.app.add_subcommand("settings", "save, restore or show a sensor's settings");
  // settings must be followed by exactly one of save, restore or show.
  settings->require_subcommand(1);
  line.save = settings->add_subcommand("save", "read the sensor's settings into a settings file; erases nothing");
  AddSettingsPort(*line.save, words.ports);
  line.save->add_option("--to", options.settingsFile, "the settings file to write (default: in the application folder)")
      ->type_name("FILE");
  AddDeviceOptions(*line.save, words.saveDevice);
  line.restore = settings->add_subcommand("restore", "write a saved settings file into the sensor and read it back");
  AddSettingsPort(*line.restore, words.ports);
  line.restore->add_option("--from", options.settingsFile, "the settings file to restore")
      ->type_name("FILE")
      ->required();
  line.restore->add_flag("-y,--yes", words.restoreYes, "answer the question OK");
  line.restore->add_flag("-n,--no", words.restoreNo, "answer the question Cancel");
  AddDeviceOptions(*line.restore, words.restoreDevice);
  line.show = settings->add_subcommand("show", "print a settings file");
  line.show->add_option("FILE", options.settingsFile, "the settings file")->type_name("FILE")->required();
}

void AddListCommands(CommandLine& line, CliOptions& options) {
  line.backups = line.app.add_subcommand("backups", "list the saved copies of settings, newest first");
  line.backups->add_option("--serial", options.serial, "only the copies of this serial number")->type_name("S");
  line.history = line.app.add_subcommand("history", "print the update history");
  line.history->add_option("--serial", options.serial, "only the updates of this serial number")->type_name("S");
}

// The order of the commands here is the order --help lists them in.
void BuildCommandLine(CommandLine& line, CliOptions& options) {
  // At the top level, no subcommand or one is accepted, so "--version" alone parses.
  line.app.require_subcommand(0, 1);
  line.app.add_flag("--version", line.version, "print the version and exit");
  AddPortsCommand(line, options);
  AddInfoCommand(line, options);
  AddUpdateCommand(line, options);
  AddDumpImageCommand(line, options);
  AddSettingsCommands(line, options);
  AddListCommands(line, options);
  for (CLI::App* command : {line.ports, line.info, line.update, line.dump, line.save, line.restore, line.show,
                            line.backups, line.history}) {
    // Every command's help ends with the text of the exit statuses.
    command->footer(ExitStatusHelp());
  }
}

// Lets CLI11 read the words; help it asked for is settled here.
ParseStep RunParser(CommandLine& line, int argc, char** argv, CliOptions& options, std::string& error) {
  try {
    line.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    options.command = CliCommand::kHelp;
    // The help text is kept only when a subcommand was parsed. Otherwise helpText is left as it
    // was.
    if (!line.app.get_subcommands().empty()) options.helpText = line.app.help();
    return ParseStep::kDone;
  } catch (const CLI::CallForAllHelp&) {
    options.command = CliCommand::kHelp;
    return ParseStep::kDone;
  } catch (const CLI::ParseError& e) {
    error = UsageErrorText(e);
    return ParseStep::kRefused;
  }
  return ParseStep::kGoOn;
}

bool CheckAnswerFlags(bool yes, bool no, CliOptions& options, std::string& error) {
  if (yes && no) {
    error = "give only one of --yes and --no";
    return false;
  }
  // With neither flag given, the answer is kAsk and answerGiven stays false.
  options.answer = yes ? CliAnswer::kYes : no ? CliAnswer::kNo : CliAnswer::kAsk;
  options.answerGiven = yes || no;
  return true;
}

// save and restore talk to one sensor; the port list only exists to refuse a second --port.
bool CheckSettingsCommand(const CommandLine& line, CliOptions& options, std::string& error) {
  const SettingsWords& words = line.settingsWords;
  // For example, "-p a -p b" collects two ports here and is refused.
  if (words.ports.size() != 1) {
    error = "give one --port";
    return false;
  }
  options.port = words.ports.front();
  // When save was not parsed, this function is only reached for restore.
  if (line.save->parsed()) {
    options.command = CliCommand::kSettingsSave;
    return CheckDeviceOptions(words.saveDevice, options, error);
  }
  options.command = CliCommand::kSettingsRestore;
  if (!CheckAnswerFlags(words.restoreYes, words.restoreNo, options, error)) return false;
  return CheckDeviceOptions(words.restoreDevice, options, error);
}

bool CheckUpdatePorts(CliOptions& options, std::string& error) {
  // Compares each port with every earlier one, so "-p a -p a" is refused.
  for (size_t i = 0; i < options.ports.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (options.ports[i] == options.ports[j]) {
        error = "port " + options.ports[i] + " given twice";
        return false;
      }
    }
  }
  if (options.everyAnsweringPort && !options.ports.empty()) {
    error = "give either --port or --all-ports";
    return false;
  }
  // A single port is also copied into options.port. With several ports, options.port is left
  // unchanged.
  if (options.ports.size() == 1) options.port = options.ports.front();
  return true;
}

// "list" turns the update into the list of sensor types; any other word must name one.
bool CheckSensorType(const CommandLine& line, CliOptions& options, std::string& error) {
  const std::string& sensorType = line.updateWords.sensorType;
  if (sensorType == "list") {
    options.command = CliCommand::kSensorTypes;
    return true;
  }
  // Without --sensor-type, sensorTypeGiven stays false.
  if (line.update->get_option("--sensor-type")->empty()) return true;
  options.sensorType = ParseSensorType(sensorType);
  if (options.sensorType < 0) {
    error = "unknown sensor type \"" + sensorType + "\" (see --sensor-type list)";
    return false;
  }
  options.sensorTypeGiven = true;
  return true;
}

bool CheckUpdateCommand(const CommandLine& line, CliOptions& options, std::string& error) {
  const UpdateWords& words = line.updateWords;
  options.command = CliCommand::kUpdate;
  if (!CheckDeviceOptions(words.device, options, error)) return false;
  if (!CheckAnswerFlags(words.yes, words.no, options, error)) return false;
  // Catches --settings-from given with an empty value.
  if (!line.update->get_option("--settings-from")->empty() && options.settingsFrom.empty()) {
    error = "--settings-from needs a file";
    return false;
  }
  if (!CheckUpdatePorts(options, error)) return false;
  if (options.factory && options.rep) {
    error = "give only one of --factory and --rep";
    return false;
  }
  return CheckSensorType(line, options, error);
}

// Names the command CLI11 found and checks what it cannot: options that exclude each other.
bool CheckParsedCommand(const CommandLine& line, CliOptions& options, std::string& error) {
  // --version wins over any subcommand that was given with it.
  if (line.version) {
    options.command = CliCommand::kVersion;
    return true;
  }
  if (line.ports->parsed()) {
    options.command = CliCommand::kPorts;
    return CheckDeviceOptions(line.portsDevice, options, error);
  }
  if (line.info->parsed()) {
    options.command = CliCommand::kInfo;
    return CheckDeviceOptions(line.infoDevice, options, error);
  }
  if (line.backups->parsed()) {
    options.command = CliCommand::kBackups;
    return true;
  }
  if (line.history->parsed()) {
    options.command = CliCommand::kHistory;
    return true;
  }
  if (line.show->parsed()) {
    options.command = CliCommand::kSettingsShow;
    return true;
  }
  if (line.save->parsed() || line.restore->parsed()) return CheckSettingsCommand(line, options, error);
  if (line.dump->parsed()) {
    options.command = CliCommand::kDumpImage;
    if (options.dumpPath.empty()) {
      error = "dump-image needs the FILE to write";
      return false;
    }
    return true;
  }
  // Reached when no subcommand matched, for example when only top-level options were given.
  if (!line.update->parsed()) {
    error = "no command given";
    return false;
  }
  return CheckUpdateCommand(line, options, error);
}

}  // namespace

// Returns true for a parsed command and for a help request; it returns false with error set for
// refused words.
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error) {
  const ParseStep first = CheckFirstWords(argc, argv, options, error);
  if (first != ParseStep::kGoOn) return first == ParseStep::kDone;
  CommandLine line;
  BuildCommandLine(line, options);
  const ParseStep parsed = RunParser(line, argc, argv, options, error);
  if (parsed != ParseStep::kGoOn) return parsed == ParseStep::kDone;
  return CheckParsedCommand(line, options, error);
}
