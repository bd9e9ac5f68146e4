#include "cli/RunStats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "serial/Timing.h"

bool WriteRunStatsIfAsked(int exitStatus) {
  const char* path = std::getenv(kStatsFileVariable);
  if (path == nullptr || path[0] == '\0') return true;
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    std::fprintf(stderr, "corvbsl-cli: cannot write the run figures to %s (%s)\n", path, std::strerror(errno));
    return false;
  }
  std::fprintf(file, "{\"protocolDelayTotalMs\": %llu, \"retries\": %llu, \"exitStatus\": %d}\n",
               static_cast<unsigned long long>(ProtocolDelayTotalMs()),
               static_cast<unsigned long long>(ProtocolRetryCount()), exitStatus);
  const bool written = std::fclose(file) == 0;
  if (!written) std::fprintf(stderr, "corvbsl-cli: cannot write the run figures to %s\n", path);
  return written;
}
