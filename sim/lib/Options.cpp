/*
 * Turns the command line into CliOptions. OptionTable registers each option with CLI11, paired
 * with a checker that writes straight into options->config or the options' own fields, and the Add
 * functions group them like the sections of UsageText(). ParseOptions first rewrites "--name="
 * into an option with an empty value and reverses the words, because CLI11 takes them from the
 * back. It then parses, turns CLI11's errors into messages that name the option, and refuses any
 * leftover word. Value callbacks run as each option is met, so command faults keep the order they
 * were given in.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include <CLI/CLI.hpp>

namespace corvsim {

// The help text; the options it lists are the ones registered by AddOptions below.
const char* UsageText() {
  return R"(Usage: corvsim [options]

Plays a communication device (NTB or DialMate) with a Corvane SDI-12 sensor and its bootstrap
loader on a pseudo-terminal. Prints the device end's path on the first line of standard output;
point the updater (or a terminal program at 9600 8N1) at it. Stops on Ctrl-C / SIGTERM.

Closing the port is taken as DTR dropping: the communication device leaves its bridge and returns
to command mode at 9600 baud; the sensor keeps its own state (a running loader stays running).

Roles on the line:
  command mode   commands end in CR, answers end in ">": get -ver, get -hver, get -batt,
                 set -baud N (0=9600 ... 6=460800), logout; others get ERROR (or ?)
  mode characters  ]  pass bytes straight to the sensor's loader
                   [  relay SDI-12 commands (text up to '!')
                   `  (grave accent) back to command mode
                   |  wake the SDI-12 bus
  SDI-12 sensor  ?! ?I! ?X4! ?Xa! ?X#! ?X8! ?X5..! ?Xb..! ?X#..! ?X9 t! 0Ac! ?B! ?post!
                 (answers: address, data, CR; unknown commands get no answer, as on the bus)
  loader         CR -> "$" while waiting, "P" -> "#"; connected: frames letter+fields+"."+
                 4 hex checksum+CR; X erase, @ address, W write, V vectors and restart;
                 "+" acknowledges, "-" refuses or a bad frame, "?" unknown; a loader still
                 waiting for "P" gives up when ` leaves the loader bridge; a frame whose
                 next byte takes longer than the frame gap (1 s) is dropped unanswered, as
                 a real loader's receiver does after a host was cut off in mid-frame

Port and files:
  --link PATH              also make PATH a symlink to the device end (an old symlink is replaced)
  --state FILE             keep flash, settings and loader state in FILE between runs (read at
                           start when it exists, written while running and at exit)
  --report FILE            write the JSON report to FILE at exit ("-" = standard output, the default)
  --no-report              write no report
  --dump-flash FILE        write the programmed flash as TI-Text at exit
  --quiet                  no greeting on standard error

Line timing:
  --baud-pacing            bytes move no faster than the line allows, both ways (8N1: about
                           1.04 ms a byte at 9600 baud; follows "set -baud")
  --device-times           really wait the modelled device times: 16 ms per erased segment,
                           40 us per written byte, SDI-12 bus at 1200 baud plus 12 ms break and
                           15 ms sensor latency per relayed command. The report always gives the
                           modelled total (timing.deviceMs) and the line time (timing.lineMs).
  --frame-gap MS           the loader drops a frame whose next byte does not come within MS
                           milliseconds (default 1000; 0 keeps it until its CR, for typing
                           frames at a terminal)

Communication device:
  --device-version TEXT    answer to "get -ver" (default "NTB 1.23"; a DialMate: "JD 1.23")
  --hardware-rev TEXT      answer to "get -hver" (default "B")
  --battery N              battery percentage for "get -batt" (default 87)
  --unknown-answer TEXT    answer to unknown commands: ERROR (default) or ?
  --start-in-bridge MODE   start with the device in a bridge, as an earlier host that was cut
                           off left it: loader (after ']'), sdi (after '['), or command (default)
  --ignore-dtr             a hang-up (the host closing the port) leaves the device's mode and
                           rate as they are, as a device that does not watch DTR does

Sensor:
  --address C              SDI-12 address (default 0)
  --type C                 type letter for "?X8!" (default p, the HQ-3)
  --sensor-version N       firmware version, 0..999, in the identification (default 388)
  --serial TEXT            serial number for "?X#!" (empty: none)
  --x4 TEXT                calibration for "?X4!"
  --xa TEXT                second calibration for "?Xa!"
  --vendor TEXT            identification vendor field (8 characters, default CORVANE)
  --model TEXT             identification model field (6 characters, default HQ-3)
  --sdi-version TEXT       identification SDI-12 version (2 characters, default 13)
  --id-extra TEXT          identification text after the version (default 001)
  --version-after-update N version reported after new code started (default: unchanged)
  --loader STATE           loader at start: off (default), waiting, connected

Faults:
  --no-answer CMD          swallow the next command that starts with CMD (command-mode line
                           without CR, SDI-12 command with '!', or loader frame without CR,
                           e.g. "get -batt", "?X4!", "W", "X8000"); repeat for more
  --no-answer-always CMD   swallow every such command
  --error-answer CMD       answer the next such command with ERROR (loader: "-")
  --error-answer-always CMD  ... every such command
  --misapply CMD           confirm the next such SDI-12 set command but store it wrongly (a
                           value loses its last character, an address is not changed)
  --misapply-always CMD    ... every such command
  --late-answer CMD:MS     answer the next SDI-12 command that starts with CMD (e.g. "?X4!",
                           "?X") only MS milliseconds after it came, past the updater's window;
                           the line keeps its order, so later answers follow the late one
  --late-answer-always CMD:MS  ... every such SDI-12 command
  --repeat-answer CMD      answer the next such SDI-12 command twice
  --repeat-answer-always CMD   ... every such SDI-12 command
  --echo                   repeat every command before answering (command mode and relay)
  --prompt-only            command mode answers only its prompt ("\r\r>")
  --prompt-text TEXT       the prompt-only answer (C escapes \r \n allowed)
  --no-loader              "?B!" answers "No BSL"
  --corrupt-code           the application in flash is damaged from the start
  --post-corrupt           "?post!" always answers "Code Corrupt"
  --refuse-frame N[,N..]   answer loader frame number N (from 1, every frame counted) with "-"
  --drop-in N[,N..]        lose byte number N (from 1) coming from the host
  --garble-in N[,N..]      flip the lowest bit of byte number N coming from the host
  --drop-out N[,N..]       lose byte number N (from 1) going to the host
  --garble-out N[,N..]     flip the lowest bit of byte number N going to the host
  --cut-after-blocks N     after N acknowledged W blocks the link goes dead for good
  --slow MS                wait MS milliseconds before every answer
  -h, --help               this text
)";
}

namespace {

// A backslash before r, n or t gives that control character and before anything else gives the
// character itself, so "\\r\\r>" becomes CR CR ">". A final lone backslash is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      out += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The whole text must be a decimal number: strtoll skips leading blanks and takes a sign, so " 5"
// and "+5" pass, "5x" fails on *end, and a value too large sets errno. *value is only written on
// success.
bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParseList(const std::string& text, std::vector<uint64_t>* list) {
  size_t start = 0;
  // The loop runs while start is less than or equal to the size, so a trailing comma yields an
  // empty item, which ParseNumber refuses: "3,7" gives 3 and 7, "3," is refused.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long long v = 0;
    // Each number must be 1..2^62, and it is appended, so a repeated option adds to the list.
    if (!ParseNumber(item, 1, (1LL << 62), &v)) return false;
    list->push_back(static_cast<uint64_t>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// The options, set up on CLI11: it finds them on the line (a value also as --name=value) and hands
// each occurrence over at once, so faults keep the order they were given in and a repeated option
// adds one more. `take` checks a value and stores it; when it refuses, the option is named with
// `needs` as the reason.
class OptionTable {
 public:
  explicit OptionTable(CLI::App& app) : app_(app) {}

  void Value(const std::string& name, const std::string& needs,
             std::function<bool(const std::string&)> take) {
    // Recording the reason also marks the option as one that takes a value, which ParseOptions
    // relies on.
    needs_[name] = needs;
    // A refused value throws a ValidationError naming the option with its reason. trigger_on_parse
    // runs the callback at each occurrence, not once at the end of parsing.
    app_.add_option_function<std::string>(name, [name, needs, take](const std::string& value) {
          if (!take(value)) throw CLI::ValidationError(name, needs);
        })
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  void Flag(const std::string& name, std::function<void()> set) {
    // The callback takes no value; it only sets the field.
    app_.add_flag_callback(name, [set]() { set(); })->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  // Tells ParseOptions whether the word after this one is the option's value.
  bool TakesValue(const std::string& name) const { return needs_.count(name) != 0; }

  // The reason for an option that came without its value (CLI11 only names the option).
  std::string Needs(const std::string& name) const {
    auto found = needs_.find(name);
    // A name that was never registered gets the generic reason.
    return found == needs_.end() ? "needs a value" : found->second;
  }

 private:
  CLI::App& app_;
  std::map<std::string, std::string> needs_;
};

// What an option does with its value: checks it and stores it; false refuses it.
using Take = std::function<bool(const std::string&)>;

// A whole number in low..high, handed to `store`.
Take Ranged(long long low, long long high, std::function<void(long long)> store) {
  // The value is stored only when it parses and lies within low..high.
  return [low, high, store](const std::string& value) {
    long long n = 0;
    if (!ParseNumber(value, low, high, &n)) return false;
    store(n);
    return true;
  };
}

Take Text(std::string* out) {
  // Accepts an empty value, unlike NonEmpty.
  return [out](const std::string& value) { *out = value; return true; };
}

Take NonEmpty(std::string* out) {
  return [out](const std::string& value) {
    if (value.empty()) return false;
    *out = value;
    return true;
  };
}

Take NumberList(std::vector<uint64_t>* out) {
  return [out](const std::string& v) { return ParseList(v, out); };
}

// A fault bound to the commands that start with the value; `times` 0 hits every one.
Take CommandFaultTaker(SimConfig& c, FaultKind kind, uint32_t times) {
  // c is captured by reference, so the SimConfig must outlive parsing. The match is unescaped, so
  // a command can include "\r".
  return [&c, kind, times](const std::string& v) {
    if (v.empty()) return false;
    CommandFault fault;
    fault.kind = kind;
    fault.match = Unescape(v);
    fault.times = times;
    c.faults.commands.push_back(fault);
    return true;
  };
}

Take LateAnswerTaker(SimConfig& c, uint32_t times) {
  return [&c, times](const std::string& v) {
    // The delay follows the last colon, so a command may hold colons of its own.
    const size_t colon = v.rfind(':');
    long long delay = 0;
    if (colon == std::string::npos || colon == 0 || !ParseNumber(v.substr(colon + 1), 1, 600000, &delay)) {
      return false;
    }
    CommandFault fault;
    fault.kind = FaultKind::LateAnswer;
    fault.match = Unescape(v.substr(0, colon));
    fault.delayMs = static_cast<uint32_t>(delay);
    fault.times = times;
    c.faults.commands.push_back(fault);
    return true;
  };
}

// The option groups below follow the sections of UsageText().

void AddPortAndFileOptions(OptionTable& t, CliOptions* options) {
  SimConfig& c = options->config;
  // The help flag only records the request; CLI11's own help flag is removed in ParseOptions.
  t.Flag("-h,--help", [options] { options->help = true; });
  t.Flag("--quiet", [options] { options->quiet = true; });
  t.Value("--link", "needs a path", NonEmpty(&c.linkPath));
  t.Value("--state", "needs a file name", NonEmpty(&c.statePath));
  t.Value("--report", "needs a file name or -", NonEmpty(&options->reportPath));
  // --no-report clears the same path that --report sets.
  t.Flag("--no-report", [options] { options->reportPath.clear(); });
  t.Value("--dump-flash", "needs a file name", NonEmpty(&options->dumpFlashPath));
}

void AddTimingOptions(OptionTable& t, SimConfig& c) {
  t.Flag("--baud-pacing", [&c] { c.timing.baudPacing = true; });
  t.Flag("--device-times", [&c] { c.timing.deviceTimes = true; });
  // Whole milliseconds, stored as a double.
  t.Value("--frame-gap", "needs milliseconds 0..600000",
          Ranged(0, 600000, [&c](long long n) { c.timing.frameGapMs = static_cast<double>(n); }));
}

void AddDeviceOptions(OptionTable& t, SimConfig& c) {
  t.Value("--device-version", "needs a text", Text(&c.device.versionText));
  t.Value("--hardware-rev", "needs a text", Text(&c.device.hardwareRevision));
  t.Value("--battery", "needs a number 0..999",
          Ranged(0, 999, [&c](long long n) { c.device.batteryPercent = static_cast<int>(n); }));
  t.Value("--unknown-answer", "needs a text", NonEmpty(&c.device.unknownAnswer));
  t.Value("--start-in-bridge", "needs loader, sdi or command", [&c](const std::string& v) {
    // The stored value is the mode character that enters the bridge, or 0 for command mode.
    if (v == "loader") c.device.startBridge = ']';
    else if (v == "sdi") c.device.startBridge = '[';
    else if (v == "command") c.device.startBridge = 0;
    else return false;
    return true;
  });
  t.Flag("--ignore-dtr", [&c] { c.device.ignoreDtr = true; });
}

void AddSensorOptions(OptionTable& t, SimConfig& c) {
  t.Value("--address", "needs one letter or digit", [&c](const std::string& v) {
    // isalnum needs a value representable as unsigned char, hence the cast.
    if (v.size() != 1 || !std::isalnum(static_cast<unsigned char>(v[0]))) return false;
    c.sensor.address = v[0];
    return true;
  });
  t.Value("--type", "needs one character", [&c](const std::string& v) {
    if (v.size() != 1) return false;
    c.sensor.type = v[0];
    return true;
  });
  t.Value("--sensor-version", "needs a number 0..999",
          Ranged(0, 999, [&c](long long n) { c.sensor.version = static_cast<int>(n); }));
  t.Value("--version-after-update", "needs a number 0..999",
          Ranged(0, 999, [&c](long long n) { c.sensor.versionAfterUpdate = static_cast<int>(n); }));
  t.Value("--serial", "needs a text (empty for none)", Text(&c.sensor.serialNumber));
  t.Value("--x4", "needs a text", Text(&c.sensor.calibrationX4));
  t.Value("--xa", "needs a text", Text(&c.sensor.calibrationXa));
  t.Value("--vendor", "needs a text", Text(&c.sensor.vendor));
  t.Value("--model", "needs a text", Text(&c.sensor.model));
  t.Value("--sdi-version", "needs two characters", [&c](const std::string& v) {
    if (v.size() != 2) return false;
    c.sensor.sdiVersion = v;
    return true;
  });
  t.Value("--id-extra", "needs a text", Text(&c.sensor.idExtra));
  t.Value("--loader", "needs off, waiting or connected",
          [&c](const std::string& v) { return ParseLoaderState(v, &c.sensor.loader); });
}

// Faults bound to commands; the "-always" form hits every matching command.
void AddCommandFaults(OptionTable& t, SimConfig& c) {
  const std::string command = "needs the start of a command";
  // A times value of 1 hits only the next matching command; 0 hits every one.
  t.Value("--no-answer", command, CommandFaultTaker(c, FaultKind::NoAnswer, 1));
  t.Value("--no-answer-always", command, CommandFaultTaker(c, FaultKind::NoAnswer, 0));
  t.Value("--error-answer", command, CommandFaultTaker(c, FaultKind::ErrorAnswer, 1));
  t.Value("--error-answer-always", command, CommandFaultTaker(c, FaultKind::ErrorAnswer, 0));
  t.Value("--misapply", command, CommandFaultTaker(c, FaultKind::Misapply, 1));
  t.Value("--misapply-always", command, CommandFaultTaker(c, FaultKind::Misapply, 0));
  const std::string sdiCommand = "needs the start of an SDI-12 command";
  t.Value("--repeat-answer", sdiCommand, CommandFaultTaker(c, FaultKind::RepeatAnswer, 1));
  t.Value("--repeat-answer-always", sdiCommand, CommandFaultTaker(c, FaultKind::RepeatAnswer, 0));
  const std::string late = "needs the start of an SDI-12 command, a colon and milliseconds 1..600000";
  t.Value("--late-answer", late, LateAnswerTaker(c, 1));
  t.Value("--late-answer-always", late, LateAnswerTaker(c, 0));
}

// Faults of the device as a whole and of the bytes on the line.
void AddLineFaults(OptionTable& t, SimConfig& c) {
  t.Flag("--echo", [&c] { c.faults.echo = true; });
  t.Flag("--prompt-only", [&c] { c.faults.promptOnly = true; });
  t.Value("--prompt-text", "needs a text", [&c](const std::string& v) {
    if (v.empty()) return false;
    c.faults.promptOnlyText = Unescape(v);
    return true;
  });
  // This writes the sensor's configuration, not the fault settings.
  t.Flag("--no-loader", [&c] { c.sensor.hasLoader = false; });
  t.Flag("--corrupt-code", [&c] { c.faults.corruptCode = true; });
  t.Flag("--post-corrupt", [&c] { c.faults.postAlwaysCorrupt = true; });
  const std::string numbers = "needs numbers from 1, separated by commas";
  t.Value("--refuse-frame", numbers, NumberList(&c.faults.refuseFrames));
  t.Value("--drop-in", numbers, NumberList(&c.faults.dropIn));
  t.Value("--garble-in", numbers, NumberList(&c.faults.garbleIn));
  t.Value("--drop-out", numbers, NumberList(&c.faults.dropOut));
  t.Value("--garble-out", numbers, NumberList(&c.faults.garbleOut));
  t.Value("--cut-after-blocks", "needs a number of blocks",
          Ranged(0, 1000000, [&c](long long n) { c.faults.cutAfterBlocks = n; }));
  t.Value("--slow", "needs milliseconds 0..60000",
          Ranged(0, 60000, [&c](long long n) { c.faults.slowAnswerMs = static_cast<uint32_t>(n); }));
}

// The groups are added in the same order as the sections of the help text.
void AddOptions(OptionTable& t, CliOptions* options) {
  SimConfig& c = options->config;
  AddPortAndFileOptions(t, options);
  AddTimingOptions(t, c);
  AddDeviceOptions(t, c);
  AddSensorOptions(t, c);
  AddCommandFaults(t, c);
  AddLineFaults(t, c);
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error) {
  // Stores the message when error is given and returns false for ParseOptions to pass on.
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  CLI::App app("corvsim");
  // Calling set_help_flag() without a name removes CLI11's built-in help flag.
  app.set_help_flag();  // --help is ours: it shows UsageText() and still checks the other options
  // Unknown words are collected for remaining() instead of stopping the parse.
  app.allow_extras();   // unknown words are refused below, naming the first one
  OptionTable table(app);
  AddOptions(table, options);

  // CLI11 reads "--name=" as no value and takes the next word instead; here it is an empty value
  // ("--serial=" for a sensor without one). CLI11 takes the words from the back.
  std::vector<std::string> reversed;
  // isValue is true when this word is the value of the option before it, so a value that looks
  // like "--x=" is passed through unchanged.
  bool isValue = false;
  for (const std::string& arg : args) {
    const std::string name = arg.substr(0, arg.size() - 1);
    // For example, "--serial=" becomes "--serial" followed by an empty word; "--link" "--serial="
    // keeps the second word as --link's value.
    const bool emptyValue = arg.size() > 3 && arg.back() == '=' && arg.rfind("--", 0) == 0;
    if (!isValue && emptyValue && table.TakesValue(name)) {
      reversed.push_back(name);
      reversed.push_back("");
      isValue = false;
    } else {
      reversed.push_back(arg);
      // Only an option word makes the next word a value; a value never does, and neither does
      // "--name=value" with a non-empty value.
      isValue = !isValue && table.TakesValue(arg);
    }
  }
  // Reversed so that CLI11, taking words from the back, meets them in the order they were given.
  std::reverse(reversed.begin(), reversed.end());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // The only mismatch left is a value missing at the end of the line: "--name: 1 required ...".
    const std::string what = e.what();
    // The option's name is everything before the first colon of the message.
    const std::string name = what.substr(0, what.find(':'));
    return fail(name + ": " + table.Needs(name));
  } catch (const CLI::ParseError& e) {
    // Covers the ValidationError from a refused value, whose message already names the option and
    // its reason.
    return fail(e.what());
  }
  const std::vector<std::string> unknown = app.remaining();
  // Only the first leftover word is named.
  if (!unknown.empty()) return fail(unknown.front() + ": unknown option (see --help)");
  return true;
}

}  // namespace corvsim
