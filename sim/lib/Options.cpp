#include "Options.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>

namespace corvsim {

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
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long long v = 0;
    if (!ParseNumber(item, 1, (1LL << 62), &v)) return false;
    list->push_back(static_cast<uint64_t>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error) {
  SimConfig& c = options->config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    auto bad = [&](const std::string& why) {
      if (error) *error = opt + ": " + why;
      return false;
    };
    std::string value;
    auto need = [&]() {
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    auto number = [&](long long low, long long high, long long* out) {
      if (!need()) return false;
      return ParseNumber(value, low, high, out);
    };
    auto character = [&](char* out) {
      if (!need() || value.size() != 1) return false;
      *out = value[0];
      return true;
    };
    long long n = 0;
    if (opt == "-h" || opt == "--help") {
      options->help = true;
    } else if (opt == "--quiet") {
      options->quiet = true;
    } else if (opt == "--link") {
      if (!need() || value.empty()) return bad("needs a path");
      c.linkPath = value;
    } else if (opt == "--state") {
      if (!need() || value.empty()) return bad("needs a file name");
      c.statePath = value;
    } else if (opt == "--report") {
      if (!need() || value.empty()) return bad("needs a file name or -");
      options->reportPath = value;
    } else if (opt == "--no-report") {
      options->reportPath.clear();
    } else if (opt == "--dump-flash") {
      if (!need() || value.empty()) return bad("needs a file name");
      options->dumpFlashPath = value;
    } else if (opt == "--baud-pacing") {
      c.timing.baudPacing = true;
    } else if (opt == "--device-times") {
      c.timing.deviceTimes = true;
    } else if (opt == "--frame-gap") {
      if (!number(0, 600000, &n)) return bad("needs milliseconds 0..600000");
      c.timing.frameGapMs = static_cast<double>(n);
    } else if (opt == "--device-version") {
      if (!need()) return bad("needs a text");
      c.device.versionText = value;
    } else if (opt == "--hardware-rev") {
      if (!need()) return bad("needs a text");
      c.device.hardwareRevision = value;
    } else if (opt == "--battery") {
      if (!number(0, 999, &n)) return bad("needs a number 0..999");
      c.device.batteryPercent = static_cast<int>(n);
    } else if (opt == "--unknown-answer") {
      if (!need() || value.empty()) return bad("needs a text");
      c.device.unknownAnswer = value;
    } else if (opt == "--address") {
      if (!character(&c.sensor.address) || !std::isalnum(static_cast<unsigned char>(c.sensor.address))) {
        return bad("needs one letter or digit");
      }
    } else if (opt == "--type") {
      if (!character(&c.sensor.type)) return bad("needs one character");
    } else if (opt == "--sensor-version") {
      if (!number(0, 999, &n)) return bad("needs a number 0..999");
      c.sensor.version = static_cast<int>(n);
    } else if (opt == "--version-after-update") {
      if (!number(0, 999, &n)) return bad("needs a number 0..999");
      c.sensor.versionAfterUpdate = static_cast<int>(n);
    } else if (opt == "--serial") {
      if (!need()) return bad("needs a text (empty for none)");
      c.sensor.serialNumber = value;
    } else if (opt == "--x4") {
      if (!need()) return bad("needs a text");
      c.sensor.calibrationX4 = value;
    } else if (opt == "--xa") {
      if (!need()) return bad("needs a text");
      c.sensor.calibrationXa = value;
    } else if (opt == "--vendor") {
      if (!need()) return bad("needs a text");
      c.sensor.vendor = value;
    } else if (opt == "--model") {
      if (!need()) return bad("needs a text");
      c.sensor.model = value;
    } else if (opt == "--sdi-version") {
      if (!need() || value.size() != 2) return bad("needs two characters");
      c.sensor.sdiVersion = value;
    } else if (opt == "--id-extra") {
      if (!need()) return bad("needs a text");
      c.sensor.idExtra = value;
    } else if (opt == "--loader") {
      if (!need() || !ParseLoaderState(value, &c.sensor.loader)) return bad("needs off, waiting or connected");
    } else if (opt == "--no-answer" || opt == "--no-answer-always" || opt == "--error-answer" ||
               opt == "--error-answer-always" || opt == "--misapply" || opt == "--misapply-always") {
      if (!need() || value.empty()) return bad("needs the start of a command");
      CommandFault fault;
      fault.kind = opt.rfind("--no-answer", 0) == 0    ? FaultKind::NoAnswer
                   : opt.rfind("--misapply", 0) == 0 ? FaultKind::Misapply
                                                     : FaultKind::ErrorAnswer;
      fault.match = Unescape(value);
      fault.times = opt.size() > 7 && opt.compare(opt.size() - 7, 7, "-always") == 0 ? 0 : 1;
      c.faults.commands.push_back(fault);
    } else if (opt == "--late-answer" || opt == "--late-answer-always") {
      // The delay follows the last colon, so a command may hold colons of its own.
      const size_t colon = need() ? value.rfind(':') : std::string::npos;
      if (colon == std::string::npos || colon == 0 ||
          !ParseNumber(value.substr(colon + 1), 1, 600000, &n)) {
        return bad("needs the start of an SDI-12 command, a colon and milliseconds 1..600000");
      }
      CommandFault fault;
      fault.kind = FaultKind::LateAnswer;
      fault.match = Unescape(value.substr(0, colon));
      fault.delayMs = static_cast<uint32_t>(n);
      fault.times = opt == "--late-answer" ? 1 : 0;
      c.faults.commands.push_back(fault);
    } else if (opt == "--repeat-answer" || opt == "--repeat-answer-always") {
      if (!need() || value.empty()) return bad("needs the start of an SDI-12 command");
      CommandFault fault;
      fault.kind = FaultKind::RepeatAnswer;
      fault.match = Unescape(value);
      fault.times = opt == "--repeat-answer" ? 1 : 0;
      c.faults.commands.push_back(fault);
    } else if (opt == "--start-in-bridge") {
      if (!need()) return bad("needs loader, sdi or command");
      if (value == "loader") c.device.startBridge = ']';
      else if (value == "sdi") c.device.startBridge = '[';
      else if (value == "command") c.device.startBridge = 0;
      else return bad("needs loader, sdi or command");
    } else if (opt == "--ignore-dtr") {
      c.device.ignoreDtr = true;
    } else if (opt == "--echo") {
      c.faults.echo = true;
    } else if (opt == "--prompt-only") {
      c.faults.promptOnly = true;
    } else if (opt == "--prompt-text") {
      if (!need() || value.empty()) return bad("needs a text");
      c.faults.promptOnlyText = Unescape(value);
    } else if (opt == "--no-loader") {
      c.sensor.hasLoader = false;
    } else if (opt == "--corrupt-code") {
      c.faults.corruptCode = true;
    } else if (opt == "--post-corrupt") {
      c.faults.postAlwaysCorrupt = true;
    } else if (opt == "--refuse-frame" || opt == "--drop-in" || opt == "--garble-in" || opt == "--drop-out" ||
               opt == "--garble-out") {
      std::vector<uint64_t>* list = opt == "--refuse-frame" ? &c.faults.refuseFrames
                                    : opt == "--drop-in"    ? &c.faults.dropIn
                                    : opt == "--garble-in"  ? &c.faults.garbleIn
                                    : opt == "--drop-out"   ? &c.faults.dropOut
                                                            : &c.faults.garbleOut;
      if (!need() || !ParseList(value, list)) return bad("needs numbers from 1, separated by commas");
    } else if (opt == "--cut-after-blocks") {
      if (!number(0, 1000000, &n)) return bad("needs a number of blocks");
      c.faults.cutAfterBlocks = n;
    } else if (opt == "--slow") {
      if (!number(0, 60000, &n)) return bad("needs milliseconds 0..60000");
      c.faults.slowAnswerMs = static_cast<uint32_t>(n);
    } else {
      return bad("unknown option (see --help)");
    }
  }
  return true;
}

}  // namespace corvsim
