// The closing lines of an update on the command line: which sensor, its firmware before and after,
// how long it took, and what became of its settings. Printed in quiet mode too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/UpdateOutcome.h"

class CliWindow;
class DPSession;

// The sensor as it was read before its flash was touched.
struct SensorBefore {
  bool known = false;
  char address = '0';
  std::string serial;
  uint32_t firmware = 0;  // hundredths; 0 when the sensor did not say
};

SensorBefore SensorBeforeOf(const DPSession& session);

// From the run's outcome: whether it succeeded, restored the settings and kept the settings file.
void PrintUpdateSummary(FILE* out, const CliWindow& window, const SensorBefore& before,
                        const UpdateOutcome& outcome, int exitStatus);
