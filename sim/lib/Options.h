// The corvsim command line: every option and its help text.
#pragma once

#include <string>
#include <vector>

#include "SimConfig.h"

namespace corvsim {

struct CliOptions {
  SimConfig config;
  std::string reportPath = "-";  // "-" = standard output; empty = no report
  std::string dumpFlashPath;
  bool help = false;
  bool quiet = false;
};

// False with a message naming the option at fault.
bool ParseOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);
const char* UsageText();

}  // namespace corvsim
