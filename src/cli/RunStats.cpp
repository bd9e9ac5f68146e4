/*
 * Writes one JSON line of the run's protocol delay total, retry count and exit status to the file
 * named by the environment variable, or does nothing when it is not set.
 */
#include "cli/RunStats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "serial/Timing.h"

bool WriteRunStatsIfAsked(int exitStatus) {
  const char* path = std::getenv(kStatsFileVariable);
  // An unset or empty variable means no figures were asked for, which is not a failure.
  if (path == nullptr || path[0] == '\0') return true;
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    std::fprintf(stderr, "corvbsl-cli: cannot write the run figures to %s (%s)\n", path, std::strerror(errno));
    return false;
  }
  // ordered_json keeps the keys in the order they are set here, so every file lists the same
  // fields in the same order.
  nlohmann::ordered_json figures;
  figures["protocolDelayTotalMs"] = static_cast<unsigned long long>(ProtocolDelayTotalMs());
  figures["retries"] = static_cast<unsigned long long>(ProtocolRetryCount());
  figures["exitStatus"] = exitStatus;
  const std::string text = figures.dump() + "\n";
  std::fputs(text.c_str(), file);
  // fclose flushes the buffered text, so a write that fails only then is still reported here.
  const bool written = std::fclose(file) == 0;
  if (!written) std::fprintf(stderr, "corvbsl-cli: cannot write the run figures to %s\n", path);
  return written;
}
