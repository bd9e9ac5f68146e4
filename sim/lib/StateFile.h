// Keeps the sensor between simulator runs: flash, settings and loader state in a JSON file.
#pragma once

#include <string>

#include "Model.h"

namespace corvsim {

// Writes the state (through a temporary file, so a crash never leaves half a file). False with a
// message naming the file and the failing step.
bool SaveStateFile(const std::string& path, const Model& model, std::string* error);
// Reads a state file into the model. False with a message when the file cannot be read or is not
// a state file; the model is then unchanged.
bool LoadStateFile(const std::string& path, Model& model, std::string* error);

}  // namespace corvsim
