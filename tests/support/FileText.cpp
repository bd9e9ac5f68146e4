/*
 * Reads a file in binary mode into a string; a file that cannot be opened gives empty text.
 */
#include "FileText.h"

#include <fstream>
#include <sstream>

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
