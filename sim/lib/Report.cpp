/*
 * Builds a snapshot of the simulator's state and traffic, and turns it into JSON and back.
 * BuildReport copies the sensor's settings, the device's mode and rate, both flash CRCs, the
 * journal's counters, times and lists, and the timing switches from the config. ReportToJson
 * groups these into device, sensor, flash, traffic and timing objects plus the command and fault
 * lists, and ReportFromJson reads that same layout back. A single counter table drives all three
 * functions, so each counter is copied, written and read under one key.
 */
#include "Report.h"

#include <cmath>

namespace corvsim {

namespace {

// The traffic counters by their report names; the journal counts them under the same names.
struct Counter {
  const char* key;
  // Pointers to members let one loop copy every counter; the journal field and the report field
  // must both be uint64_t.
  uint64_t Journal::*counted;
  uint64_t SimReport::*reported;
};

// Adding an entry here is all it takes to carry a new counter into the struct and into the JSON
// "traffic" object under its key.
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
  // Derived from the two values just copied, so the report's flag always agrees with the CRCs it
  // shows.
  r.crcMatches = r.crcComputed == r.crcStored;
  // For the "frames" entry this sets r.frames = j.frames; the same table drives the JSON loops
  // below.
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

JsonValue BytesList(const std::vector<std::string>& list) {
  JsonValue out = JsonValue::array();
  for (const auto& item : list) out.push_back(BytesToJson(item));
  return out;
}

// The first byte of the member's string, or '\0' when that string is empty, so a type written as
// an empty string reads back as 0.
char CharMember(const JsonValue& object, const char* key) {
  const std::string s = BytesMember(object, key);
  return s.empty() ? '\0' : s[0];
}

// Milliseconds to the microsecond: the figures are modelled, finer digits would only be noise.
double Milliseconds(double ms) { return std::round(ms * 1000.0) / 1000.0; }

}  // namespace

JsonValue ReportToJson(const SimReport& r) {
  JsonValue device = JsonValue::object();
  device["mode"] = r.mode;
  device["lineRate"] = r.lineRate;

  JsonValue sensor = JsonValue::object();
  sensor["address"] = BytesToJson(std::string(1, r.address));
  // A type of 0 is written as an empty string instead of a NUL byte; CharMember turns it back into
  // 0.
  sensor["type"] = BytesToJson(r.type ? std::string(1, r.type) : std::string());
  sensor["version"] = r.version;
  sensor["serialNumber"] = BytesToJson(r.serialNumber);
  sensor["calibrationX4"] = BytesToJson(r.calibrationX4);
  sensor["calibrationXa"] = BytesToJson(r.calibrationXa);
  sensor["identification"] = BytesToJson(r.identification);
  sensor["loader"] = r.loader;

  JsonValue flash = JsonValue::object();
  flash["crcComputed"] = r.crcComputed;
  flash["crcStored"] = r.crcStored;
  flash["crcMatches"] = r.crcMatches;

  JsonValue traffic = JsonValue::object();
  for (const Counter& c : kCounters) traffic[c.key] = r.*c.reported;
  traffic["linkCut"] = r.linkCut;

  JsonValue timing = JsonValue::object();
  timing["deviceMs"] = Milliseconds(r.deviceMs);
  timing["lineMs"] = Milliseconds(r.lineMs);
  timing["baudPacing"] = r.baudPacing;
  timing["deviceTimes"] = r.deviceTimes;

  JsonValue out = JsonValue::object();
  out["portPath"] = BytesToJson(r.portPath);
  out["device"] = std::move(device);
  out["sensor"] = std::move(sensor);
  out["flash"] = std::move(flash);
  out["traffic"] = std::move(traffic);
  out["timing"] = std::move(timing);
  out["commands"] = BytesList(r.commands);
  out["faults"] = BytesList(r.faults);
  return out;
}

bool ReportFromJson(const JsonValue& json, SimReport* report) {
  // Only the object shape and the sensor and flash members are checked; the other sections are
  // read without a presence check.
  if (!json.is_object() || !json.contains("sensor") || !json.contains("flash")) return false;
  SimReport r;
  r.portPath = BytesMember(json, "portPath");
  const JsonValue& d = Member(json, "device");
  r.mode = BytesMember(d, "mode");
  // 9600 is the same default as SimReport::lineRate.
  r.lineRate = static_cast<uint32_t>(IntMember(d, "lineRate", 9600));
  const JsonValue& s = Member(json, "sensor");
  r.address = CharMember(s, "address");
  r.type = CharMember(s, "type");
  r.version = static_cast<int>(IntMember(s, "version"));
  r.serialNumber = BytesMember(s, "serialNumber");
  r.calibrationX4 = BytesMember(s, "calibrationX4");
  r.calibrationXa = BytesMember(s, "calibrationXa");
  r.identification = BytesMember(s, "identification");
  r.loader = BytesMember(s, "loader");
  const JsonValue& f = Member(json, "flash");
  r.crcComputed = static_cast<uint16_t>(IntMember(f, "crcComputed"));
  r.crcStored = static_cast<uint16_t>(IntMember(f, "crcStored"));
  r.crcMatches = BoolMember(f, "crcMatches");
  const JsonValue& t = Member(json, "traffic");
  // Reads each counter under the same key that ReportToJson wrote it with.
  for (const Counter& c : kCounters) r.*c.reported = static_cast<uint64_t>(IntMember(t, c.key));
  r.linkCut = BoolMember(t, "linkCut");
  const JsonValue& timing = Member(json, "timing");
  r.deviceMs = NumberMember(timing, "deviceMs");
  r.lineMs = NumberMember(timing, "lineMs");
  r.baudPacing = BoolMember(timing, "baudPacing");
  r.deviceTimes = BoolMember(timing, "deviceTimes");
  r.commands = BytesListMember(json, "commands");
  r.faults = BytesListMember(json, "faults");
  *report = std::move(r);
  return true;
}

}  // namespace corvsim
