#include "TrialPlan.h"

#include <signal.h>

#include <cstdio>
#include <random>

namespace {

// Seeds and indexes that differ in one bit give unrelated engines.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Draws from mt19937_64 (whose output the standard fixes) by hand-made mappings.
class Draw {
 public:
  Draw(uint64_t seed, uint32_t index) : engine_(SplitMix(SplitMix(seed) ^ (0x632BE59BD9B4E019ULL * (index + 1ULL)))) {}
  // 0 .. n-1, n > 0.
  uint64_t Below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(engine_()) * n) >> 64); }
  int64_t Between(int64_t low, int64_t high) { return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low + 1))); }
  bool Percent(unsigned p) { return Below(100) < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }
  char From(const std::string& chars) { return chars[Below(chars.size())]; }

 private:
  std::mt19937_64 engine_;
};

const std::string kDigits = "0123456789";
const std::string kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Printable characters an SDI-12 value may carry, apart from '!' (it ends a command), the double
// quote (the settings file cannot hold it) and the communication device's mode characters.
const std::string kOdd = " #$%&'()*+,-./:;<=>?@\\^_{}~";
// The communication device's mode characters: rare, they test a value the bridge cannot carry.
const std::string kModeChars = "[]`|";

std::string Digits(Draw& d, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += d.From(kDigits);
  return s;
}

// "%0.3f", "%0.6e" and "%0.1f" shaped numbers, built from digits so that no float formatting differs.
// Every draw is a statement of its own: the order in which operands of + are evaluated is not fixed.
std::string Fixed(Draw& d, int decimals) {
  std::string s = d.Percent(30) ? "-" : "";
  const int64_t high = d.Percent(80) ? 9 : 999;
  s += std::to_string(d.Between(0, high));
  s += ".";
  s += Digits(d, decimals);
  return s;
}

std::string Scientific(Draw& d) {
  std::string s = d.Percent(40) ? "-" : "";
  s += d.From("123456789");
  s += ".";
  s += Digits(d, 6);
  s += "e";
  s += d.Percent(50) ? "+" : "-";
  s += Digits(d, 2);
  return s;
}

// A text of `length` characters from the SDI-12 value alphabet, never starting with a blank (the
// sensor's answer separates its value with one blank) and never saying "ERROR".
std::string OddText(Draw& d, size_t length, bool modeChars) {
  std::string s;
  while (s.size() < length) {
    const unsigned pick = static_cast<unsigned>(d.Below(100));
    char c = pick < 60 ? d.From(kAlnum) : d.From(kOdd);
    if (modeChars && pick >= 97) c = d.From(kModeChars);
    if (s.empty() && c == ' ') continue;
    s += c;
  }
  if (s.find("ERROR") != std::string::npos) s.replace(s.find("ERROR"), 5, "ERR0R");
  return s;
}

std::string DrawSerial(Draw& d) {
  const unsigned kind = static_cast<unsigned>(d.Below(100));
  const bool mode = d.Percent(4);
  if (kind < 15) return "";  // a blank sensor
  if (kind < 60) {
    std::string s = d.Pick(std::vector<std::string>{"HQ3-", "SN", "KLT", "7Q-", ""});
    const int count = static_cast<int>(d.Between(1, 8));
    return s + Digits(d, count);
  }
  if (kind < 85) return OddText(d, static_cast<size_t>(d.Between(1, 31)), mode);
  return OddText(d, 32, mode);  // the longest the sensor's answer may carry
}

std::string DrawX4(Draw& d, char type) {
  const unsigned kind = static_cast<unsigned>(d.Below(100));
  const bool zx = type == 'z' || type == 'x';
  if (kind < 4) return "";  // a blank sensor
  if (kind < 50) {
    std::string s = Fixed(d, 3);
    for (int i = 0; i < 3; ++i) s += " " + Scientific(d);
    for (int i = 0; i < 2; ++i) s += " " + Fixed(d, 1);
    return s;
  }
  if (kind < 70) {
    // The old nine-value form, small numbers; a 7QA or 7QB may report "-1" values.
    std::string s;
    for (int i = 0; i < 9; ++i) {
      if (i > 0) s += " ";
      s += zx && d.Percent(25) ? "-1" : std::to_string(d.Between(-5, 40));
    }
    return s;
  }
  if (kind < 80) return Fixed(d, static_cast<int>(d.Between(0, 6)));
  if (kind < 90) {
    // Many values, up to the longest a set command can carry through the bridge.
    std::string s;
    const size_t limit = static_cast<size_t>(d.Between(60, 252));
    while (true) {
      const std::string v = d.Percent(50) ? Scientific(d) : Fixed(d, 3);
      if (s.size() + 1 + v.size() > limit) break;
      s += (s.empty() ? "" : " ") + v;
    }
    return s;
  }
  const size_t length = static_cast<size_t>(d.Between(1, 80));
  const bool mode = d.Percent(10);
  return OddText(d, length, mode);
}

// Only these types have their second calibration read; the others get none.
std::string DrawXa(Draw& d, char type) {
  if (type != 'y' && type != 'l' && type != 'w' && type != 'z' && type != 'x') return "";
  const unsigned kind = static_cast<unsigned>(d.Below(100));
  if (kind < 25) return "";
  if (kind < 35) return "1 1.44832 1.91683 2.35961 2.991";  // the old generic table
  if (kind < 45) return OddText(d, static_cast<size_t>(d.Between(1, 5)), false);  // too short to count
  std::string s = "1";
  for (int i = 0; i < 4; ++i) {
    s += " " + std::to_string(d.Between(1, 3));
    const int count = static_cast<int>(d.Between(1, 5));
    s += "." + Digits(d, count);
  }
  return s;
}

int32_t DrawSelection(Draw& d, char letter, bool preferOwn) {
  const int32_t family = FamilyOfLetter(letter);
  if (preferOwn) return family != 0 && d.Percent(30) ? family : static_cast<unsigned char>(letter);
  if (d.Percent(25)) return static_cast<int32_t>(d.Between(260, 263));
  return static_cast<unsigned char>(d.Pick(KnownSensorLetters()));
}

}  // namespace

const std::vector<char>& KnownSensorLetters() {
  static const std::vector<char> letters = {'^', '_', 'f', 'l', 'm', 'p', 'q', 't', 'u', 'v', 'w', 'x', 'y',
                                            'z', '|', '~', 127, '}', 's', 'r', 'o', 'n', 'j', 'i', 'e'};
  return letters;
}

int32_t FamilyOfLetter(char letter) {
  switch (letter) {
    case 's': case 'r': case 'o': case 'n': return 260;
    case 'y': case 'l': return 261;
    case 't': case 'j': case 'i': case 'e': return 262;
    case 'p': case 'f': return 263;
    default: return 0;
  }
}

TrialPlan DrawTrial(uint64_t seed, uint32_t index) {
  Draw d(seed, index);
  TrialPlan plan;
  plan.seed = seed;
  plan.index = index;
  TrialSensor& s = plan.sensor;
  s.type = d.Pick(KnownSensorLetters());
  s.address = d.From(kAlnum);
  // The image accepts 3.88 and newer; newer than the image asks a question that --yes answers.
  const unsigned v = static_cast<unsigned>(d.Below(100));
  s.version = v < 70 ? 388 : v < 85 ? static_cast<int>(d.Between(389, 399)) : static_cast<int>(d.Between(400, 450));
  s.serial = DrawSerial(d);
  s.x4 = DrawX4(d, s.type);
  s.xa = DrawXa(d, s.type);

  plan.fault = static_cast<TrialFault>(d.Below(10));
  const std::string sdiError = std::string(1, s.address) + "ERROR\r";
  const std::string deviceError = "\r\nERROR\r\n>";
  if (d.Percent(50)) {
    // A byte of what the host sends; the regions of an update: commands and settings read, the
    // erase frames, the 64 KB of write frames, then vectors, self-check and restore.
    const unsigned region = static_cast<unsigned>(d.Below(100));
    if (region < 30) {
      plan.trigger.atByte = static_cast<uint64_t>(d.Between(1, 200));
      plan.errorAnswer = d.Percent(60) ? sdiError : deviceError;
    } else if (region < 45) {
      plan.trigger.atByte = static_cast<uint64_t>(d.Between(200, 1100));
      plan.errorAnswer = "-";
    } else if (region < 70) {
      plan.trigger.atByte = static_cast<uint64_t>(d.Between(1100, 64900));
      plan.errorAnswer = "-";
    } else {
      const int64_t restore = static_cast<int64_t>(s.serial.size() + s.x4.size() + s.xa.size());
      plan.trigger.atByte = static_cast<uint64_t>(d.Between(64900, 65300 + restore));
      plan.errorAnswer = sdiError;
    }
  } else {
    plan.trigger.atMs = d.Between(0, 7500);
    plan.errorAnswer = d.Pick(std::vector<std::string>{sdiError, deviceError, "-"});
  }
  plan.lateMs = static_cast<uint32_t>(d.Between(1200, 6000));

  plan.first.sensorType = DrawSelection(d, s.type, true);
  plan.first.firmwareFile = false;
  plan.second.sensorType = d.Percent(60) ? plan.first.sensorType : DrawSelection(d, s.type, false);
  plan.second.firmwareFile = d.Percent(30);
  return plan;
}

const char* TrialFaultName(TrialFault fault) {
  switch (fault) {
    case TrialFault::kNoAnswer: return "no_answer";
    case TrialFault::kLate: return "late_answer";
    case TrialFault::kGarbled: return "garbled";
    case TrialFault::kError: return "error";
    case TrialFault::kRepeated: return "repeated_answer";
    case TrialFault::kCut: return "link_cut";
    case TrialFault::kSigKill: return "SIGKILL";
    case TrialFault::kSigTerm: return "SIGTERM";
    case TrialFault::kSigHup: return "SIGHUP";
    case TrialFault::kSigInt: return "SIGINT";
  }
  return "?";
}

LineFault LineFaultOf(TrialFault fault) {
  switch (fault) {
    case TrialFault::kNoAnswer: return LineFault::kNoAnswer;
    case TrialFault::kLate: return LineFault::kLate;
    case TrialFault::kGarbled: return LineFault::kGarbled;
    case TrialFault::kError: return LineFault::kError;
    case TrialFault::kRepeated: return LineFault::kRepeated;
    case TrialFault::kCut: return LineFault::kCut;
    default: return LineFault::kSignal;
  }
}

int SignalOf(TrialFault fault) {
  switch (fault) {
    case TrialFault::kSigKill: return SIGKILL;
    case TrialFault::kSigTerm: return SIGTERM;
    case TrialFault::kSigHup: return SIGHUP;
    case TrialFault::kSigInt: return SIGINT;
    default: return 0;
  }
}

std::string EscapedText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string DescribeConditions(const RunConditions& c) {
  return "--sensor-type " + std::to_string(c.sensorType) + (c.firmwareFile ? " --firmware" : "");
}

std::string DescribeTrial(const TrialPlan& p) {
  const TrialSensor& s = p.sensor;
  std::string where = p.trigger.atByte > 0 ? "host byte " + std::to_string(p.trigger.atByte)
                                           : std::to_string(p.trigger.atMs) + " ms";
  std::string fault = std::string(TrialFaultName(p.fault)) + " at " + where;
  if (p.fault == TrialFault::kLate) fault += " (" + std::to_string(p.lateMs) + " ms late)";
  if (p.fault == TrialFault::kError) fault += " (\"" + EscapedText(p.errorAnswer) + "\")";
  return "sensor type '" + EscapedText(std::string(1, s.type)) + "' (" + std::to_string(static_cast<unsigned char>(s.type)) +
         ") address '" + std::string(1, s.address) + "' version " + std::to_string(s.version) + " serial \"" +
         EscapedText(s.serial) + "\" X4 \"" + EscapedText(s.x4) + "\" Xa \"" + EscapedText(s.xa) + "\"; fault " + fault +
         "; first run " + DescribeConditions(p.first) + "; second run " + DescribeConditions(p.second);
}
