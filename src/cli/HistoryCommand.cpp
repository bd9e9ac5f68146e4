// corvbsl-cli history: the update history, oldest first, one line per update.
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppPaths.h"
#include "app/UpdateHistory.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"

namespace {

// Empty fields print as "-", so a missing value is visible in its column, not just blank padding.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

int RunHistoryCommand(const CliOptions& options) {
  const std::string path = ApplicationFolder() + "/" + kHistoryFileName;
  std::vector<UpdateRecord> records;
  int skipped = 0;
  const int32_t read = ReadUpdateHistory(path, &records, &skipped);
  // An unreadable history file ends with status 8, the "file could not be read or written" class
  // of the help table.
  if (read < 0) {
    std::fprintf(stderr, "corvbsl-cli: cannot read the update history %s (error %d)\n", path.c_str(), read);
    return kExitFirmwareFile;
  }
  std::printf("Update history: %s\n", path.c_str());
  size_t shown = 0;
  for (const UpdateRecord& r : records) {
    // The --serial filter is an exact string comparison against the serial number stored in each
    // record.
    if (!options.serial.empty() && r.serialNumber != options.serial) continue;
    // The header prints only before the first row that passes the filter, so a filter with no
    // match prints the "No updates" line alone.
    if (shown++ == 0) {
      std::printf("%-25s  %-20s  %-14s  %-13s  %-30s  %6s  %s\n", "time", "port", "serial", "firmware",
                  "result (exit status)", "time s", "settings file");
    }
    // For example, an empty before and "2.10" after prints as "- -> 2.10".
    const std::string firmware = OrDash(r.firmwareBefore) + " -> " + OrDash(r.firmwareAfter);
    const std::string result = r.result + " (" + std::to_string(r.exitStatus) + ")";
    std::printf("%-25s  %-20s  %-14s  %-13s  %-30s  %6s  %s\n", r.time.c_str(), r.port.c_str(),
                OrDash(r.serialNumber).c_str(), firmware.c_str(), result.c_str(), r.durationS.c_str(),
                OrDash(r.settingsFile).c_str());
  }
  if (shown == 0) {
    std::printf(options.serial.empty() ? "No updates recorded.\n" : "No updates recorded for serial number %s.\n",
                options.serial.c_str());
  }
  // The count of rows ReadUpdateHistory passed over is reported after the table, with "row" or
  // "rows" chosen by the count.
  if (skipped > 0) {
    std::printf("(%d damaged or incomplete row%s skipped)\n", skipped, skipped == 1 ? "" : "s");
  }
  return kExitOk;
}
