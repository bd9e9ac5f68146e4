// The update history: one CSV row per update, from the window or the command line, in
// "history.csv" in the application folder. Rows are only ever appended, each with a single write
// that is flushed to disk before the run ends, so a killed run never costs an earlier row; a row
// torn by a crash is skipped by the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What one update leaves in the history. Every field is text as written to the file.
struct UpdateRecord {
  std::string time;             // ISO 8601 local time with its offset, 2026-12-12T10:15:02+01:00
  std::string port;             // the port path
  std::string device;           // communication device's name ("NTB"), empty when none answered
  std::string deviceVersion;    // its version text ("NTB 1.23")
  std::string serialNumber;     // the sensor's serial number, empty when unknown
  std::string address;          // its SDI-12 address character, empty when unknown
  std::string sensorType;       // the type name it reported or was set to
  std::string firmwareBefore;   // "3.70", empty when not read (a resumed run)
  std::string firmwareAfter;    // the image's version after a success, else empty
  std::string image;            // image identity ("HQx 3.88")
  std::string imageChecksum;    // CRC-32 of the image text, eight hex digits
  std::string result;           // "updated", "updated, settings not restored", "failed", "cancelled"
  int32_t code = 0;             // the workflow's result code
  int exitStatus = 0;           // the exit status corvbsl-cli gives for such a run
  std::string durationS;        // seconds, one decimal
  std::string settingsFile;     // the settings file the run wrote or restored from
};

// The file name in the application folder.
inline constexpr const char* kHistoryFileName = "history.csv";

// The header line (without its line end).
std::string HistoryHeader();

// One record as a CSV line (RFC 4180 quoting), without its line end.
std::string HistoryLine(const UpdateRecord& record);

// Appends the record to `path`: the header goes first into an empty file, a torn last line left by
// a crash is ended first so the new row stands on its own line. 1, or the negated error number.
[[nodiscard]] int32_t AppendUpdateHistory(const std::string& path, const UpdateRecord& record);

// Splits a CSV text into rows of fields (RFC 4180: quoted fields may hold commas, doubled quotes
// and line breaks). A last row without its line end is torn (a crash while writing): it is left
// out and counted in `torn` when given.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, int* torn = nullptr);

// Reads the history at `path` into records, oldest first. Rows whose field count does not match
// the header are skipped and counted in `skipped`. 1 (also for a missing file: no rows), or the
// negated error number.
[[nodiscard]] int32_t ReadUpdateHistory(const std::string& path, std::vector<UpdateRecord>* records,
                          int* skipped = nullptr);

// The local time now as ISO 8601 with its offset.
std::string IsoLocalTimeNow();

// CRC-32 (IEEE) of a text, as eight lower-case hex digits.
std::string Crc32Text(const std::string& data);
