// The figures of one run for a benchmark or a factory script: where CORVBSL_STATS_FILE names a file,
// corvbsl-cli writes there, as it ends, the waits the protocol prescribed, the retries and the exit
// status of the run.
#pragma once

inline constexpr const char* kStatsFileVariable = "CORVBSL_STATS_FILE";

// Writes the figures when the variable is set; false (with a line on standard error) when the file
// could not be written. Without the variable does nothing and returns true.
bool WriteRunStatsIfAsked(int exitStatus);
