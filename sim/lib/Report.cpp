#include "Report.h"

namespace corvsim {

namespace {

// The traffic counters by their report names; the journal counts them under the same names.
struct Counter {
  const char* key;
  uint64_t Journal::*counted;
  uint64_t SimReport::*reported;
};

constexpr Counter kCounters[] = {
    {"bytesIn", &Journal::bytesIn, &SimReport::bytesIn},
    {"bytesOut", &Journal::bytesOut, &SimReport::bytesOut},
    {"hangups", &Journal::hangups, &SimReport::hangups},
    {"wakes", &Journal::wakes, &SimReport::wakes},
    {"frames", &Journal::frames, &SimReport::frames},
    {"badFrames", &Journal::badFrames, &SimReport::badFrames},
    {"refusedFrames", &Journal::refusedFrames, &SimReport::refusedFrames},
    {"blocksWritten", &Journal::blocksWritten, &SimReport::blocksWritten},
    {"segmentsErased", &Journal::segmentsErased, &SimReport::segmentsErased},
    {"vectorWrites", &Journal::vectorWrites, &SimReport::vectorWrites},
    {"loaderStarts", &Journal::loaderStarts, &SimReport::loaderStarts},
    {"restarts", &Journal::restarts, &SimReport::restarts},
};

}  // namespace

SimReport BuildReport(const Model& model, const SimConfig& config, const std::string& portPath) {
  SimReport r;
  const Journal& j = model.journal;
  const SensorSettings& s = model.sensor.settings();
  r.portPath = portPath;
  r.mode = DeviceModeName(model.device.mode());
  r.lineRate = model.device.lineRate();
  r.address = s.address;
  r.type = s.type;
  r.version = s.version;
  r.serialNumber = s.serialNumber;
  r.calibrationX4 = s.calibrationX4;
  r.calibrationXa = s.calibrationXa;
  r.identification = model.sensor.Identification();
  r.loader = LoaderStateName(model.sensor.loader().state());
  r.crcComputed = model.flash.ComputedCrc();
  r.crcStored = model.flash.StoredCrc();
  r.crcMatches = r.crcComputed == r.crcStored;
  for (const Counter& c : kCounters) r.*c.reported = j.*c.counted;
  r.linkCut = j.linkCut;
  r.deviceMs = j.deviceMs;
  r.lineMs = j.lineMs;
  r.baudPacing = config.timing.baudPacing;
  r.deviceTimes = config.timing.deviceTimes;
  r.commands = j.commands;
  r.faults = j.faults;
  return r;
}

namespace {

Json StringList(const std::vector<std::string>& list) {
  Json out = Json::Array();
  for (const auto& item : list) out.Push(item);
  return out;
}

std::vector<std::string> ReadList(const Json& json) {
  std::vector<std::string> out;
  for (size_t i = 0; i < json.Size(); ++i) out.push_back(json.At(i).AsString());
  return out;
}

char ReadChar(const Json& json) {
  const std::string& s = json.AsString();
  return s.empty() ? '\0' : s[0];
}

}  // namespace

Json ReportToJson(const SimReport& r) {
  Json device = Json::Object();
  device.Set("mode", r.mode);
  device.Set("lineRate", r.lineRate);

  Json sensor = Json::Object();
  sensor.Set("address", std::string(1, r.address));
  sensor.Set("type", r.type ? std::string(1, r.type) : std::string());
  sensor.Set("version", r.version);
  sensor.Set("serialNumber", r.serialNumber);
  sensor.Set("calibrationX4", r.calibrationX4);
  sensor.Set("calibrationXa", r.calibrationXa);
  sensor.Set("identification", r.identification);
  sensor.Set("loader", r.loader);

  Json flash = Json::Object();
  flash.Set("crcComputed", static_cast<uint32_t>(r.crcComputed));
  flash.Set("crcStored", static_cast<uint32_t>(r.crcStored));
  flash.Set("crcMatches", r.crcMatches);

  Json traffic = Json::Object();
  for (const Counter& c : kCounters) traffic.Set(c.key, r.*c.reported);
  traffic.Set("linkCut", r.linkCut);

  Json timing = Json::Object();
  timing.Set("deviceMs", r.deviceMs);
  timing.Set("lineMs", r.lineMs);
  timing.Set("baudPacing", r.baudPacing);
  timing.Set("deviceTimes", r.deviceTimes);

  Json out = Json::Object();
  out.Set("portPath", r.portPath);
  out.Set("device", device);
  out.Set("sensor", sensor);
  out.Set("flash", flash);
  out.Set("traffic", traffic);
  out.Set("timing", timing);
  out.Set("commands", StringList(r.commands));
  out.Set("faults", StringList(r.faults));
  return out;
}

bool ReportFromJson(const Json& json, SimReport* report) {
  if (json.kind() != Json::Kind::Object || !json.Has("sensor") || !json.Has("flash")) return false;
  SimReport r;
  r.portPath = json["portPath"].AsString();
  r.mode = json.Path("device.mode").AsString();
  r.lineRate = static_cast<uint32_t>(json.Path("device.lineRate").AsInt(9600));
  const Json& s = json["sensor"];
  r.address = ReadChar(s["address"]);
  r.type = ReadChar(s["type"]);
  r.version = static_cast<int>(s["version"].AsInt());
  r.serialNumber = s["serialNumber"].AsString();
  r.calibrationX4 = s["calibrationX4"].AsString();
  r.calibrationXa = s["calibrationXa"].AsString();
  r.identification = s["identification"].AsString();
  r.loader = s["loader"].AsString();
  r.crcComputed = static_cast<uint16_t>(json.Path("flash.crcComputed").AsInt());
  r.crcStored = static_cast<uint16_t>(json.Path("flash.crcStored").AsInt());
  r.crcMatches = json.Path("flash.crcMatches").AsBool();
  const Json& t = json["traffic"];
  for (const Counter& c : kCounters) r.*c.reported = static_cast<uint64_t>(t[c.key].AsInt());
  r.linkCut = t["linkCut"].AsBool();
  r.deviceMs = json.Path("timing.deviceMs").AsNumber();
  r.lineMs = json.Path("timing.lineMs").AsNumber();
  r.baudPacing = json.Path("timing.baudPacing").AsBool();
  r.deviceTimes = json.Path("timing.deviceTimes").AsBool();
  r.commands = ReadList(json["commands"]);
  r.faults = ReadList(json["faults"]);
  *report = std::move(r);
  return true;
}

}  // namespace corvsim
