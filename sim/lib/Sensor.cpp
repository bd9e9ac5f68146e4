#include "Sensor.h"

#include <cctype>
#include <cstdio>

namespace corvsim {

namespace {

std::string Fit(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string TrimLeadingBlank(const std::string& text) {
  return (!text.empty() && text[0] == ' ') ? text.substr(1) : text;
}

bool ValidAddress(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

Sensor::Sensor(const SensorConfig& config, const TimingConfig& timing, Flash& flash, Journal& journal,
               FaultPlan& faults)
    : config_(config), timing_(timing), flash_(flash), journal_(journal), faults_(faults),
      loader_(flash, journal, faults, timing) {
  settings_.address = config.address;
  settings_.type = config.type;
  settings_.version = config.version;
  settings_.serialNumber = config.serialNumber;
  settings_.calibrationX4 = config.calibrationX4;
  settings_.calibrationXa = config.calibrationXa;
  loader_.SetState(config.loader);
  loader_.onInfoErased = [this] { ResetToFactory(); };
  loader_.onRestart = [this] {
    if (config_.versionAfterUpdate > 0) settings_.version = config_.versionAfterUpdate;
  };
}

void Sensor::ResetToFactory() {
  // What new firmware finds in blank information memory.
  settings_.address = '0';
  settings_.type = config_.type;
  settings_.serialNumber.clear();
  settings_.calibrationX4.clear();
  settings_.calibrationXa.clear();
  journal_.Changed();
}

void Sensor::LoaderBridgeLeft() {
  if (loader_.state() != LoaderState::Waiting) return;
  loader_.SetState(LoaderState::Off);
  journal_.Command("bsl", "gave up waiting");
  journal_.Changed();
}

std::string Sensor::Identification() const {
  char version[8];
  std::snprintf(version, sizeof version, "%03d", settings_.version % 1000);
  return std::string(1, settings_.address) + Fit(config_.sdiVersion, 2) + Fit(config_.vendor, 8) +
         Fit(config_.model, 6) + version + config_.idExtra.substr(0, 13);
}

bool Sensor::CodeGood() const {
  return !faults_.config().postAlwaysCorrupt && flash_.CrcMatches();
}

std::string Sensor::Answer(const std::string& body) {
  return std::string(1, settings_.address) + body + "\r";
}

void Sensor::Command(const std::string& command, Wire& wire) {
  journal_.Command("sdi", command);
  if (loader_.state() != LoaderState::Off) return;  // the loader does not speak SDI-12
  if (command.size() < 2 || command.back() != '!') return;
  char to = command[0];
  if (to != '?' && to != settings_.address) return;  // meant for another sensor on the bus
  if (faults_.Hits(FaultKind::NoAnswer, "sdi", command)) return;

  std::string body = command.substr(1, command.size() - 2);
  std::string answer;
  bool changed = false;
  // A sensor that confirms a set command but keeps something else: only a read back finds it.
  const bool misapply = faults_.Hits(FaultKind::Misapply, "sdi", command);
  auto stored = [misapply](const std::string& value) {
    return misapply && !value.empty() ? value.substr(0, value.size() - 1) : value;
  };
  if (faults_.Hits(FaultKind::ErrorAnswer, "sdi", command)) {
    answer = Answer("ERROR");
  } else if (body.empty()) {
    answer = Answer("");
  } else if (body == "I") {
    answer = Identification() + "\r";
  } else if (body == "X4" || body == "Xa" || body == "X#") {
    const std::string& value = body == "X4" ? settings_.calibrationX4
                               : body == "Xa" ? settings_.calibrationXa
                                              : settings_.serialNumber;
    answer = Answer(value.empty() ? "" : " " + value);
  } else if (body == "X8") {
    answer = Answer(std::string(1, settings_.type));
  } else if (body.rfind("X5", 0) == 0) {
    settings_.calibrationX4 = stored(TrimLeadingBlank(body.substr(2)));
    changed = true;
    answer = Answer("OK");
  } else if (body.rfind("Xb", 0) == 0) {
    settings_.calibrationXa = stored(TrimLeadingBlank(body.substr(2)));
    changed = true;
    answer = Answer("OK");
  } else if (body.rfind("X#", 0) == 0) {
    settings_.serialNumber = stored(TrimLeadingBlank(body.substr(2)));
    changed = true;
    answer = Answer("OK");
  } else if (body.rfind("X9", 0) == 0) {
    std::string letter = TrimLeadingBlank(body.substr(2));
    if (letter.size() == 1 && letter[0] > ' ' && letter[0] != '!') {
      settings_.type = letter[0];
      changed = true;
      answer = Answer("OK");
    } else {
      answer = Answer("ERROR");
    }
  } else if (body.size() == 2 && body[0] == 'A') {
    if (!ValidAddress(body[1])) return;
    if (misapply) {
      answer = std::string(1, body[1]) + "\r";  // claims the new address, keeps the old one
    } else {
      settings_.address = body[1];
      changed = true;
      answer = Answer("");
    }
  } else if (body == "B") {
    if (!config_.hasLoader) {
      answer = Answer("No BSL");
    } else {
      answer = Answer("");
      loader_.Start();
    }
  } else if (body == "post") {
    answer = Answer(CodeGood() ? "Code Good" : "Code Corrupt");
  } else {
    return;  // SDI-12 sensors ignore what they do not understand
  }
  if (changed) journal_.Changed();
  double busMs = timing_.sdiBreakMs + timing_.sdiLatencyMs +
                 static_cast<double>(command.size() + answer.size()) * 10.0 * 1000.0 / timing_.sdiBaud;
  // Faults on the way back: an answer held back past the host's window, or one given twice.
  const uint32_t lateMs = faults_.LateBy("sdi", command);
  if (lateMs > 0) {
    wire.SendLate(answer, busMs, lateMs);
  } else {
    wire.Send(answer, busMs);
  }
  if (faults_.Hits(FaultKind::RepeatAnswer, "sdi", command)) wire.Send(answer, busMs);
}

}  // namespace corvsim
