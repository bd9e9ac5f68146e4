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

// The sensor's address, the answer's text and the carriage return that ends every answer.
std::string AnswerOf(const SensorSettings& settings, const std::string& body) {
  return std::string(1, settings.address) + body + "\r";
}

// An SDI-12 command ends in '!' and is meant for this sensor's address or for any ('?'); the others
// are for another sensor on the bus.
bool ForThisSensor(const std::string& command, char address) {
  if (command.size() < 2 || command.back() != '!') return false;
  return command[0] == '?' || command[0] == address;
}

// The read commands "X4", "Xa", "X#" and "X8": the answer's text into `text`. False for any other.
bool ReadSetting(const std::string& body, const SensorSettings& settings, std::string* text) {
  if (body == "X4" || body == "Xa" || body == "X#") {
    const std::string& value = body == "X4"   ? settings.calibrationX4
                               : body == "Xa" ? settings.calibrationXa
                                              : settings.serialNumber;
    *text = value.empty() ? "" : " " + value;
    return true;
  }
  if (body != "X8") return false;
  *text = std::string(1, settings.type);
  return true;
}

// The set commands "X5 ...", "Xb ...", "X#..." and "X9 t": stores the value, the answer's text into
// `text`. False for any other. A misapplying sensor keeps a value without its last character.
bool SetSetting(const std::string& body, bool misapply, SensorSettings& settings, std::string* text,
                bool* changed) {
  std::string* field = body.rfind("X5", 0) == 0   ? &settings.calibrationX4
                       : body.rfind("Xb", 0) == 0 ? &settings.calibrationXa
                       : body.rfind("X#", 0) == 0 ? &settings.serialNumber
                                                  : nullptr;
  if (field != nullptr) {
    const std::string value = TrimLeadingBlank(body.substr(2));
    *field = misapply && !value.empty() ? value.substr(0, value.size() - 1) : value;
    *changed = true;
    *text = "OK";
    return true;
  }
  if (body.rfind("X9", 0) != 0) return false;
  const std::string letter = TrimLeadingBlank(body.substr(2));
  if (letter.size() == 1 && letter[0] > ' ' && letter[0] != '!') {
    settings.type = letter[0];
    *changed = true;
    *text = "OK";
  } else {
    *text = "ERROR";
  }
  return true;
}

// "?An!": false (no answer) for an address SDI-12 does not allow.
bool ChangeAddress(char to, bool misapply, SensorSettings& settings, std::string* answer, bool* changed) {
  if (!ValidAddress(to)) return false;
  if (misapply) {
    *answer = std::string(1, to) + "\r";  // claims the new address, keeps the old one
  } else {
    settings.address = to;
    *changed = true;
    *answer = AnswerOf(settings, "");
  }
  return true;
}

// The answer to `body` (the command between the address and '!'); false when the sensor has none.
bool ReplyTo(Sensor& sensor, bool hasLoader, const std::string& body, bool misapply, std::string* answer,
             bool* changed) {
  SensorSettings& settings = sensor.settings();
  std::string text;
  if (body.empty()) {
    *answer = AnswerOf(settings, "");
  } else if (body == "I") {
    *answer = sensor.Identification() + "\r";
  } else if (ReadSetting(body, settings, &text) || SetSetting(body, misapply, settings, &text, changed)) {
    *answer = AnswerOf(settings, text);
  } else if (body.size() == 2 && body[0] == 'A') {
    return ChangeAddress(body[1], misapply, settings, answer, changed);
  } else if (body == "B") {
    *answer = AnswerOf(settings, hasLoader ? "" : "No BSL");
    if (hasLoader) sensor.loader().Start();
  } else if (body == "post") {
    *answer = AnswerOf(settings, sensor.CodeGood() ? "Code Good" : "Code Corrupt");
  } else {
    return false;
  }
  return true;
}

// The answer after the modelled bus time. Faults on the way back: an answer held back past the
// host's window, or one given twice.
void SendAnswer(FaultPlan& faults, const TimingConfig& timing, const std::string& command, const std::string& answer,
                Wire& wire) {
  double busMs = timing.sdiBreakMs + timing.sdiLatencyMs +
                 static_cast<double>(command.size() + answer.size()) * 10.0 * 1000.0 / timing.sdiBaud;
  const uint32_t lateMs = faults.LateBy("sdi", command);
  if (lateMs > 0) {
    wire.SendLate(answer, busMs, lateMs);
  } else {
    wire.Send(answer, busMs);
  }
  if (faults.Hits(FaultKind::RepeatAnswer, "sdi", command)) wire.Send(answer, busMs);
}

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

std::string Sensor::Answer(const std::string& body) { return AnswerOf(settings_, body); }

void Sensor::Command(const std::string& command, Wire& wire) {
  journal_.Command("sdi", command);
  if (loader_.state() != LoaderState::Off) return;  // the loader does not speak SDI-12
  if (!ForThisSensor(command, settings_.address)) return;
  if (faults_.Hits(FaultKind::NoAnswer, "sdi", command)) return;

  // A sensor that confirms a set command but keeps something else: only a read back finds it.
  const bool misapply = faults_.Hits(FaultKind::Misapply, "sdi", command);
  std::string answer;
  bool changed = false;
  if (faults_.Hits(FaultKind::ErrorAnswer, "sdi", command)) {
    answer = Answer("ERROR");
  } else if (!ReplyTo(*this, config_.hasLoader, command.substr(1, command.size() - 2), misapply, &answer,
                      &changed)) {
    return;  // SDI-12 sensors ignore what they do not understand
  }
  if (changed) journal_.Changed();
  SendAnswer(faults_, timing_, command, answer, wire);
}

}  // namespace corvsim
