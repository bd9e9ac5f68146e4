// Where the port list comes from: the sysfs tree, the device-node folder and the extra ports named
// by the user. The plain CommPortEnum uses the live system; tests point these at a small fake tree.
#pragma once

#include <cstdint>
#include <string>

#include "serial/CommPortEnum.h"

// Colon-separated device paths listed after the system's ports (a simulator's pseudo-terminal).
inline constexpr const char* kExtraPortsVariable = "CORVBSL_EXTRA_PORTS";

struct CommPortSources {
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  std::string extraPorts;  // colon-separated paths
};

// The live system, with the extra ports taken from CORVBSL_EXTRA_PORTS.
CommPortSources SystemCommPortSources();

int32_t CommPortEnumFrom(const CommPortSources& sources, CorvSerial& record, CommPortEntry* entries,
                         uint32_t* count, bool forceFindAll);
