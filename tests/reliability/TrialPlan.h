// One trial of the randomized reliability campaign, drawn from a seed and a trial index alone: the
// sensor (type, address, serial number, calibrations, firmware version), one fault at a random
// moment of the first run, and the conditions of the second run. The mapping from random numbers to
// choices is this file's own (no library distributions), so a seed replays the same trial with any
// compiler and standard library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FaultLine.h"

struct TrialSensor {
  char type = 'p';
  char address = '0';
  int version = 388;
  std::string serial;
  std::string x4;
  std::string xa;
};

enum class TrialFault {
  kNoAnswer,
  kLate,
  kGarbled,
  kError,
  kRepeated,
  kCut,
  kSigKill,
  kSigTerm,
  kSigHup,
  kSigInt,
};

struct RunConditions {
  int32_t sensorType = 112;    // --sensor-type, as a type code
  bool firmwareFile = false;   // --firmware with a dump of the built-in image
};

struct TrialPlan {
  uint64_t seed = 0;
  uint32_t index = 0;
  TrialSensor sensor;
  TrialFault fault = TrialFault::kNoAnswer;
  LineTrigger trigger;         // a byte number or a time, never a text
  std::string errorAnswer;     // what the ERROR fault sends
  uint32_t lateMs = 2500;      // how late the late answer comes
  RunConditions first;         // the faulted run (and any further clean run)
  RunConditions second;        // the clean run after it
};

TrialPlan DrawTrial(uint64_t seed, uint32_t index);

const char* TrialFaultName(TrialFault fault);
// The line fault that plays `fault` (the signals are kSignal), and the signal to send (0: none).
LineFault LineFaultOf(TrialFault fault);
int SignalOf(TrialFault fault);

// A one-line account of the plan, values escaped.
std::string DescribeTrial(const TrialPlan& plan);
std::string DescribeConditions(const RunConditions& conditions);
// Printable form of a value with odd characters.
std::string EscapedText(const std::string& text);

// The sensor types the updater knows: every named letter and every family member.
const std::vector<char>& KnownSensorLetters();
// The family code a letter belongs to, 0 when none.
int32_t FamilyOfLetter(char letter);
