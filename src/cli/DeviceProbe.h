// Asks a port whether an NTB or DialMate answers there, changing nothing on the device: it connects,
// reads the version and leaves the device in command mode.
#pragma once

#include <string>
#include <vector>

class CorvLog;

struct ProbeVerdict {
  bool answers = false;     // an NTB, a DialMate or a sensor's loader answered
  std::string what;         // what answered, such as "NTB 2.10"
};

ProbeVerdict ProbeDevice(const std::string& port, CorvLog* log);

// The ports of the system's list (and the extra ports) that nobody holds, in list order.
std::vector<std::string> FreePorts(CorvLog* log);
