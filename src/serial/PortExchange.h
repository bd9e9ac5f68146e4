// One exchange over the port: purge what is stale, write a command, wait for the answer's
// terminator and read what came. The command channel, the loader host and the SDI-12 bridge all
// talk this way; a step that fails is logged here, one line naming the caller and the step.
#pragma once

#include <cstdint>

#include "serial/CorvSerial.h"

// Who exchanges, for the log line of a failing step: "<caller> got unexpected response (<code>)
// from DCommWrite" (or DCommWait, DCommRead), at `level` under `source`.
struct ExchangeLog {
  CorvLog* log = nullptr;
  uint32_t level = 0;
  const char* source = "";
  const char* caller = "";
};

// Empties the input of stale bytes and writes `length` bytes. Returns the count written or the
// write's negative code. With `whole`, a write that could not send every byte fails with -20.
[[nodiscard]] int32_t DSSend(CorvSerial& port, const void* bytes, uint32_t length, const ExchangeLog& who,
                             bool whole = false);

// Waits up to `timeoutMs` for `terminator`, then reads what arrived into `dest` (at most `capacity`
// bytes, not zero-terminated; `*count` tells how many). Returns what the wait returned (the
// terminator when it came, 0 when the time ran out first) or a negative code.
[[nodiscard]] int32_t DSCollect(CorvSerial& port, uint32_t timeoutMs, char terminator, char* dest,
                                uint32_t capacity, uint32_t* count, const ExchangeLog& who);

// DSSend, then DSCollect: one command and what came back for it.
[[nodiscard]] int32_t DSExchange(CorvSerial& port, const void* bytes, uint32_t length, bool whole,
                                 uint32_t timeoutMs, char terminator, char* dest, uint32_t capacity,
                                 uint32_t* count, const ExchangeLog& who);
