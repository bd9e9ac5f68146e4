// Lists the computer's serial ports for the user to choose from.
#pragma once

#include <cstdint>
#include <string>

struct CorvSerial;

struct CommPortEntry {
  std::string portName;     // device path such as /dev/ttyUSB0 (never cut)
  char description[65];     // what the window shows, at most 64 characters
  int32_t portNumber;
  uint8_t direct;           // 0 for a USB radio modem
  uint8_t notCableAdapter;  // 0 for the maker's USB cable adapter
  uint8_t busy;             // the port cannot be opened, or another program has it open
  std::string detail;       // what the system says of the adapter: maker, model, serial (no path)
  std::string heldBy;       // the programs that have the port open without its lock ("screen (pid 7)")
};

// Fills up to *count entries (in: capacity, out: entries filled). 0 or more on success, -10 when
// the array or count is missing, -11 when the capacity is 0, -60 when memory runs out.
int32_t CommPortEnum(CorvSerial& record, CommPortEntry* entries, uint32_t* count, bool forceFindAll);
