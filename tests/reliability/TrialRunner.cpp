#include "TrialRunner.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "CliProcess.h"
#include "FaultLine.h"
#include "FileText.h"
#include "Simulator.h"

namespace fs = std::filesystem;

namespace {

// A run that has not ended after this long is hung: it is killed and the trial fails.
constexpr int kRunLimitSeconds = 300;

// The settings an update must keep, as the updater rightly changes them on the way.
struct Settings {
  char address = '0';
  std::string serial;
  std::string x4;
  std::string xa;
};

bool XaWrittenBack(char type) { return type == 'y' || type == 'w' || type == 'z' || type == 'x'; }

// A sensor without a calibration to save: none at all, or a KLT-2 without its second one.
bool Blank(const TrialSensor& s) { return s.x4.empty() || (s.type == 'y' && s.xa.empty()); }

// A setting holds a mode character of the communication device: it can be read through the relay
// but never written back.
bool Unwritable(const TrialSensor& s) {
  const char* stops = "[]`|!";
  return s.serial.find_first_of(stops) != std::string::npos || s.x4.find_first_of(stops) != std::string::npos ||
         (XaWrittenBack(s.type) && s.xa.find_first_of(stops) != std::string::npos);
}

// A 7QA or 7QB reports unset values as "-1"; the updater stores them as "+0".
std::string KeptX4(char type, const std::string& x4) {
  if (type != 'z' && type != 'x') return x4;
  std::string out;
  size_t start = 0;
  while (start <= x4.size()) {
    size_t end = x4.find_first_of(" \t", start);
    if (end == std::string::npos) end = x4.size();
    const std::string token = x4.substr(start, end - start);
    out += token == "-1" ? "+0" : token;
    if (end < x4.size()) out += x4[end];
    start = end + 1;
  }
  return out;
}

// Sensor generations that report no usable second calibration get their generation's table; a newer
// generation still reporting the old generic table gets its own.
std::string KeptXa(char type, int version, const std::string& xa) {
  const std::string oldTable = "1 1.44832 1.91683 2.35961 2.991";
  int oldBelow = 0, newUpTo = 0;
  std::string newer;
  if (type == 'z' || type == 'x') {
    oldBelow = 356;
    newUpTo = 399;
    newer = "1 1.39619 2.03054 2.54573 2.9907";
  } else if (type == 'w') {
    oldBelow = 353;
    newUpTo = 401;
    newer = "1 1.4724 2.03944 2.5652 2.9907";
  } else {
    return xa;
  }
  const bool usable = xa.size() + 3 >= 9;  // address, blank, value, carriage return
  if (!usable) return version < oldBelow ? oldTable : version <= newUpTo ? newer : xa;
  if (version >= oldBelow && version <= newUpTo && xa == oldTable) return newer;
  return xa;
}

char TypeAfter(int32_t selected, char before) {
  if (selected > 0 && selected < 256) return static_cast<char>(selected);
  return before;  // a family keeps the sensor's own member type (or cannot set it)
}

std::string ExitWords(const CliOutcome& o) {
  if (o.killed) return "killed";
  if (o.signal != 0) return "signal " + std::to_string(o.signal);
  return "exit " + std::to_string(o.exitStatus);
}

std::string SensorWords(const corvsim::SimReport& r) {
  return "address '" + std::string(1, r.address) + "' type '" + EscapedText(std::string(1, r.type)) + "' serial \"" +
         EscapedText(r.serialNumber) + "\" X4 \"" + EscapedText(r.calibrationX4) + "\" Xa \"" +
         EscapedText(r.calibrationXa) + "\" code " + (r.crcMatches ? "good" : "BAD") + " loader " + r.loader +
         " erased " + std::to_string(r.segmentsErased) + " written " + std::to_string(r.blocksWritten) + " device " + r.mode +
         " hang-ups " + std::to_string(r.hangups);
}

// The value of `key="..."` at the start of a line; false when there is no such line.
bool FileValue(const std::string& text, const std::string& key, std::string* value) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(key + "=\"", 0) == 0) {
      const size_t close = line.find('"', key.size() + 2);
      *value = line.substr(key.size() + 2, close == std::string::npos ? std::string::npos : close - key.size() - 2);
      return true;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// What differs between a settings file and the settings; empty when it holds them.
std::string FileDiffers(const std::string& path, const Settings& want, bool checkXa) {
  const std::string text = ReadWholeFile(path);
  if (text.empty()) return "missing or empty";
  std::string v, wrong;
  if (!FileValue(text, "addressInt", &v) || v != std::to_string(static_cast<unsigned char>(want.address))) {
    wrong += " addressInt \"" + v + "\";";
  }
  if (!FileValue(text, "calibration", &v) || v != want.x4) wrong += " calibration \"" + EscapedText(v) + "\";";
  if (checkXa && (!FileValue(text, "calibration2", &v) || v != want.xa)) {
    wrong += " calibration2 \"" + EscapedText(v) + "\";";
  }
  if (!FileValue(text, "sn", &v) || v != want.serial) wrong += " sn \"" + EscapedText(v) + "\";";
  return wrong;
}

// The settings file the output names as kept, empty when none.
std::string NamedSettingsFile(const std::string& output) {
  const std::string marker = "The sensor's saved settings are kept in ";
  const size_t at = output.rfind(marker);
  if (at == std::string::npos) return "";
  const size_t start = at + marker.size();
  const size_t end = output.find('\n', start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class Trial {
 public:
  Trial(const TrialPlan& plan, std::string firmware, std::string folder)
      : plan_(plan), firmware_(std::move(firmware)), folder_(std::move(folder)) {
    const TrialSensor& s = plan.sensor;
    kept_.address = s.address;
    kept_.serial = s.serial;
    kept_.x4 = KeptX4(s.type, s.x4);
    kept_.xa = KeptXa(s.type, s.version, s.xa);
  }

  bool Start(std::string* error) {
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/data");
    corvsim::SimConfig config;
    config.sensor.type = plan_.sensor.type;
    config.sensor.address = plan_.sensor.address;
    config.sensor.version = plan_.sensor.version;
    config.sensor.serialNumber = plan_.sensor.serial;
    config.sensor.calibrationX4 = plan_.sensor.x4;
    config.sensor.calibrationXa = plan_.sensor.xa;
    sim_ = std::make_unique<corvsim::Simulator>(config);
    if (!sim_->Start(error)) return false;
    line_ = std::make_unique<FaultLine>(sim_->PortPath());
    return line_->Start(error);
  }

  void Stop() {
    if (line_) line_->Stop();
    if (sim_) sim_->Stop();
  }

  CliOutcome Update(const RunConditions& c) {
    std::vector<std::string> args{"update", "--port", line_->PortPath(), "--yes", "--sensor-type",
                                  std::to_string(c.sensorType)};
    if (c.firmwareFile) {
      args.push_back("--firmware");
      args.push_back(firmware_);
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(kRunLimitSeconds), [&] { return done; })) {
        hung_ = true;
        cli_.Kill();
      }
    });
    CliOutcome outcome = cli_.Run(args, folder_ + "/data");
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_all();
    watchdog.join();
    usleep(150000);  // the line passes the hang-up on to the device a moment after the updater lets go
    return outcome;
  }

  // Judges the sensor after a run; empty when the invariant holds. `state` gets "good",
  // "untouched" or "resumable".
  std::string Judge(const char* which, const RunConditions& c, const CliOutcome& o, const corvsim::SimReport& before,
                    const corvsim::SimReport& after, std::string* state) {
    if (hung_) return std::string(which) + " run hung and was killed after " + std::to_string(kRunLimitSeconds) + " s";
    const char typeWanted = TypeAfter(c.sensorType, before.type);
    if (after.type != plan_.sensor.type) typeChanged_ = true;
    const bool checkXa = XaWrittenBack(plan_.sensor.type) && !typeChanged_;
    std::string wrong;
    if (!after.crcMatches) wrong += " code corrupt;";
    if (after.loader != "off") wrong += " loader " + after.loader + ";";
    if (after.address != kept_.address) wrong += " address '" + std::string(1, after.address) + "';";
    if (after.serialNumber != kept_.serial) wrong += " serial \"" + EscapedText(after.serialNumber) + "\";";
    if (after.calibrationX4 != kept_.x4) wrong += " X4 \"" + EscapedText(after.calibrationX4) + "\";";
    if (checkXa && after.calibrationXa != kept_.xa) wrong += " Xa \"" + EscapedText(after.calibrationXa) + "\";";
    const bool exitOk = !o.killed && o.signal == 0 && o.exitStatus == 0;
    if (exitOk) {
      if (after.type != typeWanted) wrong += " type '" + EscapedText(std::string(1, after.type)) + "';";
      *state = "good";
      if (!wrong.empty()) return std::string(which) + " run exited 0 but the sensor is wrong:" + wrong;
      return "";
    }
    if (after.type != typeWanted && after.type != before.type && after.type != plan_.sensor.type) {
      wrong += " type '" + EscapedText(std::string(1, after.type)) + "';";
    }
    if (wrong.empty()) {
      *state = "good";
      return "";
    }
    const bool untouched = after.segmentsErased == before.segmentsErased && after.blocksWritten == before.blocksWritten &&
                           after.crcMatches == before.crcMatches && after.address == before.address &&
                           after.serialNumber == before.serialNumber && after.calibrationX4 == before.calibrationX4 &&
                           after.calibrationXa == before.calibrationXa && after.type == before.type;
    if (untouched) {
      *state = "untouched";
      return "";
    }
    // Resumable: the settings survive in a file the output names (a program ended by a signal
    // names nothing; the file must be there all the same).
    const bool byName = o.signal == 0;
    std::string problem;
    if (byName) {
      const std::string named = NamedSettingsFile(o.output);
      if (named.empty()) {
        problem = "no settings file named in the output";
      } else {
        const std::string differs = FileDiffers(named, kept_, checkXa);
        if (!differs.empty()) problem = "the named settings file " + named + " differs:" + differs;
      }
    } else {
      bool found = false;
      std::string seen;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder_ + "/data/Corvane/CorvBSL", ec)) {
        const std::string name = e.path().string();
        if (name.size() < 13 || name.compare(name.size() - 13, 13, ".settings.txt") != 0) continue;
        const std::string differs = FileDiffers(name, kept_, checkXa);
        if (differs.empty()) found = true;
        else seen += " " + e.path().filename().string() + ":" + differs;
      }
      if (!found) problem = "no settings file holds the sensor's settings" + seen;
    }
    if (!problem.empty()) {
      return std::string(which) + " run (" + ExitWords(o) + ") left the sensor changed:" + wrong + " and " + problem;
    }
    *state = "resumable";
    return "";
  }

  TrialResult Run() {
    TrialResult result;
    result.folder = folder_;
    std::string error;
    if (!Start(&error)) {
      result.violation = "rig did not start: " + error;
      return result;
    }
    std::string& t = result.transcript;
    t += "trial " + std::to_string(plan_.seed) + ":" + std::to_string(plan_.index) + ": " + DescribeTrial(plan_) + "\n";
    t += "kept settings: address '" + std::string(1, kept_.address) + "' serial \"" + EscapedText(kept_.serial) +
         "\" X4 \"" + EscapedText(kept_.x4) + "\" Xa \"" + EscapedText(kept_.xa) + "\"\n";

    const int signal = SignalOf(plan_.fault);
    CliProcess* cli = &cli_;
    line_->Arm(LineFaultOf(plan_.fault), plan_.trigger, plan_.errorAnswer,
               [cli, signal] { if (signal != 0) cli->Signal(signal); }, plan_.lateMs);
    corvsim::SimReport before = sim_->Report();
    const CliOutcome first = Update(plan_.first);
    result.struck = line_->Fired();
    const std::string where = result.struck ? line_->FiredWhere() : "never struck";
    line_->Disarm();
    corvsim::SimReport after = sim_->Report();
    std::string firstState, secondState, thirdState = "-";
    std::string violation = Judge("first", plan_.first, first, before, after, &firstState);
    t += "\n=== first run " + DescribeConditions(plan_.first) + ": " + ExitWords(first) + ", fault " + where +
         "\n" + first.output + "--- sensor: " + SensorWords(after) + " (" + firstState + ")\n";

    before = after;
    const CliOutcome second = Update(plan_.second);
    after = sim_->Report();
    const std::string secondViolation = Judge("second", plan_.second, second, before, after, &secondState);
    if (violation.empty()) violation = secondViolation;
    t += "\n=== second run " + DescribeConditions(plan_.second) + ": " + ExitWords(second) + "\n" + second.output +
         "--- sensor: " + SensorWords(after) + " (" + secondState + ")\n";

    std::string thirdExit = "-";
    const bool secondDone = second.signal == 0 && second.exitStatus == 0;
    if (!secondDone || secondState != "good") {
      // The run a user makes next: the same update as the first.
      before = after;
      const CliOutcome third = Update(plan_.first);
      after = sim_->Report();
      thirdExit = ExitWords(third);
      std::string thirdViolation = Judge("third", plan_.first, third, before, after, &thirdState);
      // Two kinds of sensor the updater leaves untouched (exit 6, for --factory or --rep to force)
      // rather than erase: one without a calibration (a KLT-2 also without its second one), which
      // cannot be told from one whose answer was lost, and one with a setting the SDI-12 relay
      // cannot carry, which could never be written back.
      const bool refusedAsItShould = (Blank(plan_.sensor) || Unwritable(plan_.sensor)) && third.signal == 0 &&
                                     third.exitStatus == 6 &&
                                     (thirdState == "good" || thirdState == "untouched") &&
                                     after.segmentsErased == before.segmentsErased;
      if (thirdViolation.empty() && !refusedAsItShould && (third.exitStatus != 0 || thirdState != "good")) {
        thirdViolation = "third run (" + thirdExit + ") did not complete the update: " + thirdState;
      }
      if (violation.empty()) violation = thirdViolation;
      t += "\n=== third run " + DescribeConditions(plan_.first) + ": " + thirdExit + "\n" + third.output +
           "--- sensor: " + SensorWords(after) + " (" + thirdState + ")\n";
    }
    Stop();

    result.violation = violation;
    result.passed = violation.empty();
    result.row = "| " + std::to_string(plan_.seed) + ":" + std::to_string(plan_.index) + " | '" +
                 (plan_.sensor.type == '|' ? std::string("\\x7C") : EscapedText(std::string(1, plan_.sensor.type))) +
                 "' | " + TrialFaultName(plan_.fault) + " | " +
                 (result.struck ? where.substr(0, where.find(", after")) : "not struck") + " | " + ExitWords(first) +
                 ", " + firstState + " | " + DescribeConditions(plan_.second) + ": " + ExitWords(second) + ", " +
                 secondState + " | " + thirdExit + (thirdState != "-" ? ", " + thirdState : "") + " | " +
                 (result.passed ? "holds" : "BROKEN") + " |";
    t += "\nverdict: " + (result.passed ? std::string("invariant holds") : violation) + "\n";
    std::ofstream(folder_ + "/trial.log") << t;
    if (result.passed) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
    return result;
  }

 private:
  const TrialPlan& plan_;
  std::string firmware_;
  std::string folder_;
  Settings kept_;
  bool typeChanged_ = false;
  std::atomic<bool> hung_{false};
  std::unique_ptr<corvsim::Simulator> sim_;
  std::unique_ptr<FaultLine> line_;
  CliProcess cli_;
};

}  // namespace

TrialResult RunTrial(const TrialPlan& plan, const std::string& firmwarePath, const std::string& workDir) {
  Trial trial(plan, firmwarePath,
              workDir + "/trial-" + std::to_string(plan.seed) + "-" + std::to_string(plan.index));
  return trial.Run();
}

std::string ReplayCommand(uint64_t seed, uint32_t index) {
  return "scripts/reliability-random.sh --replay " + std::to_string(seed) + " " + std::to_string(index);
}
