// Reading back what a program under test wrote to a file.
#pragma once

#include <string>

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
