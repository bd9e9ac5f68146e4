// The simulator's report: what the sensor holds now, whether its application checks out, and what
// went over the line. Available as a struct in-process and as JSON (at exit, or on request).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JsonBytes.h"
#include "Model.h"

namespace corvsim {

struct SimReport {
  std::string portPath;
  // Communication device.
  std::string mode;          // "command", "loader-bridge", "sdi12-bridge"
  uint32_t lineRate = 9600;
  // Sensor.
  char address = '0';
  char type = 0;
  int version = 0;
  std::string serialNumber;
  std::string calibrationX4;
  std::string calibrationXa;
  std::string identification;
  std::string loader;        // "off", "waiting", "connected"
  // Flash.
  uint16_t crcComputed = 0;
  uint16_t crcStored = 0;
  bool crcMatches = false;
  // Traffic.
  uint64_t bytesIn = 0, bytesOut = 0, hangups = 0, wakes = 0;
  uint64_t frames = 0, badFrames = 0, refusedFrames = 0, blocksWritten = 0, segmentsErased = 0;
  uint64_t vectorWrites = 0, loaderStarts = 0, restarts = 0;
  bool linkCut = false;
  double deviceMs = 0;   // modelled device time (erase, write, SDI-12 bus): a floor for any host
  double lineMs = 0;     // line time of every byte both ways at the device's rate
  bool baudPacing = false, deviceTimes = false;
  std::vector<std::string> commands;
  std::vector<std::string> faults;
};

SimReport BuildReport(const Model& model, const SimConfig& config, const std::string& portPath);
JsonValue ReportToJson(const SimReport& report);
// Reads a report written by ReportToJson (a child simulator's report file); false when it is not one.
bool ReportFromJson(const JsonValue& json, SimReport* report);

}  // namespace corvsim
