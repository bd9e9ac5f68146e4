/*
 * Keeps the sensor's lasting state in one JSON object: a format tag with version 1, the sensor
 * settings, the loader's state, write address and top buffer as hex, and the flash as runs of hex
 * rows. SaveStateFile builds that object from the model and writes it through a temporary file.
 * LoadStateFile parses the file and checks the format tag and version. It then runs the sensor,
 * loader and flash readers into local variables and hands the results to the model only once all
 * three have succeeded. Flash that no run covers comes back erased (0xFF).
 */
#include "StateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "JsonBytes.h"
#include "LoaderFrame.h"

namespace corvsim {

namespace {

constexpr const char* kFormat = "corvsim-state";

// Uppercase digits, two per byte, high nibble first: {0x0A, 0xF3} gives "0AF3".
std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// An odd length fails at once. `out` is cleared first and may hold some bytes when a later pair
// fails, so callers use it only on true.
bool Unhex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint32_t v = 0;
    if (!ParseHexField(text.substr(i, 2), &v)) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Only ever clears `ok` and never sets it, so several calls can share one flag and any bad field
// shows. An empty string gives '\0', a longer one its first character, and both clear the flag.
char OneChar(const JsonValue& object, const char* key, bool* ok) {
  const std::string s = BytesMember(object, key);
  if (s.size() != 1) *ok = false;
  return s.empty() ? '\0' : s[0];
}

JsonValue SensorJson(const SensorSettings& s) {
  JsonValue sensor = JsonValue::object();
  sensor["address"] = BytesToJson(std::string(1, s.address));
  sensor["type"] = BytesToJson(std::string(1, s.type));
  sensor["version"] = s.version;
  sensor["serialNumber"] = BytesToJson(s.serialNumber);
  sensor["calibrationX4"] = BytesToJson(s.calibrationX4);
  sensor["calibrationXa"] = BytesToJson(s.calibrationXa);
  return sensor;
}

JsonValue LoaderJson(const Loader& l) {
  JsonValue loader = JsonValue::object();
  loader["state"] = LoaderStateName(l.state());
  loader["writeAddress"] = l.writeAddress();
  loader["top"] = Hex(l.topBuffer().data(), l.topBuffer().size());
  return loader;
}

// Flash as runs of 16-byte rows that hold anything but erased bytes.
JsonValue FlashRunsJson(const std::vector<uint8_t>& bytes) {
  JsonValue flash = JsonValue::array();
  uint32_t runStart = 0;
  bool inRun = false;
  auto closeRun = [&](uint32_t end) {
    JsonValue run = JsonValue::object();
    run["address"] = runStart;
    run["data"] = Hex(bytes.data() + runStart, end - runStart);
    flash.push_back(std::move(run));
    inRun = false;
  };
  // A row counts as used when any of its 16 bytes is not 0xFF. A run opens at the first used row
  // and closes at the next erased one. Used rows at 0x8000 and 0x8010 followed by an erased row at
  // 0x8020 give one run at 0x8000 with 32 bytes (64 hex digits).
  for (uint32_t row = 0; row < Flash::kSize; row += 16) {
    bool used = false;
    for (uint32_t a = row; a < row + 16; ++a) used = used || bytes[a] != 0xFF;
    if (used && !inRun) {
      runStart = row;
      inRun = true;
    } else if (!used && inRun) {
      closeRun(row);
    }
  }
  // A run that reaches the last row is closed at the end of the flash.
  if (inRun) closeRun(Flash::kSize);
  return flash;
}

// Writes a temporary file beside `path` and renames it over `path`, so a crash never leaves half a
// state file.
bool WriteThroughTemporary(const std::string& path, const std::string& text, std::string* error) {
  // The state file itself is touched only by the rename, so a failed create or write leaves the
  // old file as it was and may leave the ".tmp" file behind.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (error) *error = "cannot create state file " + temp + ": " + std::strerror(errno);
      return false;
    }
    out << text;
    // Flushing before the check makes a failed write show in the stream's state while the file is
    // still open.
    out.flush();
    if (!out) {
      if (error) *error = "cannot write state file " + temp;
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The file's JSON, when it is a state file of the one format there is.
bool ReadStateJson(const std::string& path, JsonValue* root, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open state file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string parseError;
  if (!ParseJson(text.str(), root, &parseError)) {
    if (error) *error = "state file " + path + " is not valid JSON: " + parseError;
    return false;
  }
  // Both the tag and the version must match; any other version is refused rather than read.
  if (BytesMember(*root, "format") != kFormat || IntMember(*root, "version") != 1) {
    if (error) *error = "state file " + path + " is not a corvsim state file (format 1)";
    return false;
  }
  return true;
}

// The readers below fill their part of the state, or say in `what` why they cannot.

bool ReadSensor(const JsonValue& s, SensorSettings* settings, std::string* what) {
  bool ok = true;
  settings->address = OneChar(s, "address", &ok);
  settings->type = OneChar(s, "type", &ok);
  if (!ok) {
    *what = "sensor address and type must be one character each";
    return false;
  }
  // A missing version reads as -1, which the range check then rejects.
  settings->version = static_cast<int>(IntMember(s, "version", -1));
  if (settings->version < 0 || settings->version > 999) {
    *what = "sensor version must be 0 to 999";
    return false;
  }
  settings->serialNumber = BytesMember(s, "serialNumber");
  settings->calibrationX4 = BytesMember(s, "calibrationX4");
  settings->calibrationXa = BytesMember(s, "calibrationXa");
  return true;
}

// The write address is not read here: LoadStateFile takes it straight from the same object.
bool ReadLoader(const JsonValue& l, LoaderState* state, std::vector<uint8_t>* top, std::string* what) {
  if (!ParseLoaderState(BytesMember(l, "state"), state)) {
    *what = "unknown loader state";
    return false;
  }
  if (!Unhex(BytesMember(l, "top"), top)) {
    *what = "loader top segment is not hex";
    return false;
  }
  return true;
}

// The whole flash: erased where no run covers it.
bool ReadFlash(const JsonValue& flash, std::vector<uint8_t>* bytes, std::string* what) {
  // Starts from fully erased flash, so a missing or non-array "flash" member loads as empty flash.
  bytes->assign(Flash::kSize, 0xFF);
  static const JsonValue kNoRuns = JsonValue::array();
  const JsonValue& runs = flash.is_array() ? flash : kNoRuns;
  for (const JsonValue& run : runs) {
    int64_t address = IntMember(run, "address", -1);
    std::vector<uint8_t> data;
    if (!Unhex(BytesMember(run, "data"), &data)) {
      *what = "flash data is not hex";
      return false;
    }
    // Checked in 64 bits, so a negative address or a run past the end is refused, while a run
    // ending exactly at Flash::kSize is accepted. Overlapping runs overwrite in file order.
    if (address < 0 || address + static_cast<int64_t>(data.size()) > Flash::kSize) {
      *what = "flash run outside 0x0000..0xFFFF";
      return false;
    }
    std::copy(data.begin(), data.end(), bytes->begin() + address);
  }
  return true;
}

}  // namespace

bool SaveStateFile(const std::string& path, const Model& model, std::string* error) {
  JsonValue root = JsonValue::object();
  root["format"] = kFormat;
  root["version"] = 1;
  root["sensor"] = SensorJson(model.sensor.settings());
  root["loader"] = LoaderJson(model.sensor.loader());
  root["flash"] = FlashRunsJson(model.flash.Bytes());
  return WriteThroughTemporary(path, DumpJson(root, 1) + '\n', error);
}

bool LoadStateFile(const std::string& path, Model& model, std::string* error) {
  JsonValue root;
  if (!ReadStateJson(path, &root, error)) return false;
  // Everything is read and checked before any of it reaches the model.
  const JsonValue& l = Member(root, "loader");
  SensorSettings settings;
  LoaderState state;
  std::vector<uint8_t> top;
  std::vector<uint8_t> bytes;
  std::string what;
  // The readers run in order and stop at the first failure, so `what` holds the reason that reader
  // gave.
  if (!ReadSensor(Member(root, "sensor"), &settings, &what) || !ReadLoader(l, &state, &top, &what) ||
      !ReadFlash(Member(root, "flash"), &bytes, &what)) {
    if (error) *error = "state file " + path + ": " + what;
    return false;
  }
  // Reached only when every part has been read and checked, which keeps the model unchanged on any
  // failure.
  model.sensor.settings() = settings;
  model.sensor.loader().SetState(state);
  model.sensor.loader().setWriteAddress(static_cast<uint32_t>(IntMember(l, "writeAddress")));
  model.sensor.loader().setTopBuffer(top);
  model.flash.Assign(bytes);
  return true;
}

}  // namespace corvsim
