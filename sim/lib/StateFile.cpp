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

char OneChar(const JsonValue& object, const char* key, bool* ok) {
  const std::string s = BytesMember(object, key);
  if (s.size() != 1) *ok = false;
  return s.empty() ? '\0' : s[0];
}

}  // namespace

bool SaveStateFile(const std::string& path, const Model& model, std::string* error) {
  const SensorSettings& s = model.sensor.settings();
  JsonValue sensor = JsonValue::object();
  sensor["address"] = BytesToJson(std::string(1, s.address));
  sensor["type"] = BytesToJson(std::string(1, s.type));
  sensor["version"] = s.version;
  sensor["serialNumber"] = BytesToJson(s.serialNumber);
  sensor["calibrationX4"] = BytesToJson(s.calibrationX4);
  sensor["calibrationXa"] = BytesToJson(s.calibrationXa);

  const Loader& l = model.sensor.loader();
  JsonValue loader = JsonValue::object();
  loader["state"] = LoaderStateName(l.state());
  loader["writeAddress"] = l.writeAddress();
  loader["top"] = Hex(l.topBuffer().data(), l.topBuffer().size());

  // Flash as runs of 16-byte rows that hold anything but erased bytes.
  JsonValue flash = JsonValue::array();
  const std::vector<uint8_t>& bytes = model.flash.Bytes();
  uint32_t runStart = 0;
  bool inRun = false;
  auto closeRun = [&](uint32_t end) {
    JsonValue run = JsonValue::object();
    run["address"] = runStart;
    run["data"] = Hex(bytes.data() + runStart, end - runStart);
    flash.push_back(std::move(run));
    inRun = false;
  };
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
  if (inRun) closeRun(Flash::kSize);

  JsonValue root = JsonValue::object();
  root["format"] = kFormat;
  root["version"] = 1;
  root["sensor"] = std::move(sensor);
  root["loader"] = std::move(loader);
  root["flash"] = std::move(flash);

  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (error) *error = "cannot create state file " + temp + ": " + std::strerror(errno);
      return false;
    }
    out << DumpJson(root, 1) << '\n';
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

bool LoadStateFile(const std::string& path, Model& model, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open state file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  JsonValue root;
  std::string parseError;
  if (!ParseJson(text.str(), &root, &parseError)) {
    if (error) *error = "state file " + path + " is not valid JSON: " + parseError;
    return false;
  }
  if (BytesMember(root, "format") != kFormat || IntMember(root, "version") != 1) {
    if (error) *error = "state file " + path + " is not a corvsim state file (format 1)";
    return false;
  }
  auto fail = [&](const std::string& what) {
    if (error) *error = "state file " + path + ": " + what;
    return false;
  };

  const JsonValue& s = Member(root, "sensor");
  bool ok = true;
  SensorSettings settings;
  settings.address = OneChar(s, "address", &ok);
  settings.type = OneChar(s, "type", &ok);
  if (!ok) return fail("sensor address and type must be one character each");
  settings.version = static_cast<int>(IntMember(s, "version", -1));
  if (settings.version < 0 || settings.version > 999) return fail("sensor version must be 0 to 999");
  settings.serialNumber = BytesMember(s, "serialNumber");
  settings.calibrationX4 = BytesMember(s, "calibrationX4");
  settings.calibrationXa = BytesMember(s, "calibrationXa");

  const JsonValue& l = Member(root, "loader");
  LoaderState state;
  if (!ParseLoaderState(BytesMember(l, "state"), &state)) return fail("unknown loader state");
  std::vector<uint8_t> top;
  if (!Unhex(BytesMember(l, "top"), &top)) return fail("loader top segment is not hex");

  std::vector<uint8_t> bytes(Flash::kSize, 0xFF);
  static const JsonValue kNoRuns = JsonValue::array();
  const JsonValue& runs = Member(root, "flash").is_array() ? Member(root, "flash") : kNoRuns;
  for (const JsonValue& run : runs) {
    int64_t address = IntMember(run, "address", -1);
    std::vector<uint8_t> data;
    if (!Unhex(BytesMember(run, "data"), &data)) return fail("flash data is not hex");
    if (address < 0 || address + static_cast<int64_t>(data.size()) > Flash::kSize) {
      return fail("flash run outside 0x0000..0xFFFF");
    }
    std::copy(data.begin(), data.end(), bytes.begin() + address);
  }

  model.sensor.settings() = settings;
  model.sensor.loader().SetState(state);
  model.sensor.loader().setWriteAddress(static_cast<uint32_t>(IntMember(l, "writeAddress")));
  model.sensor.loader().setTopBuffer(top);
  model.flash.Assign(bytes);
  return true;
}

}  // namespace corvsim
