// The millisecond clock and the delay that keeps a window responsive from 170 ms on.
#pragma once

#include <cstdint>
#include <functional>

// Milliseconds from an arbitrary origin; wraps at 32 bits. Take durations as unsigned differences.
uint32_t TickMs();

// Waits `ms` milliseconds. Below 170 ms a plain sleep; from 170 ms on the event-wait hook (when one
// is installed) waits while dispatching the window's events. Returns 0.
int32_t DelayMs(uint32_t ms);

// Waits up to `ms` while dispatching events; installed by a GUI front end. An empty hook restores
// the plain sleep.
using EventWaitHook = std::function<void(uint32_t ms)>;
void SetEventWaitHook(EventWaitHook hook);

// Sum of all DelayMs calls since start (the waits the protocol prescribes). Polling pauses inside
// the driver do not go through DelayMs and are not counted. Read by the benchmark.
uint64_t ProtocolDelayTotalMs();

// Counts a command sent again after a failed attempt (loader, channel and bridge retry loops), and
// the count since start. Read by the benchmark next to ProtocolDelayTotalMs.
void NoteRetry();
uint64_t ProtocolRetryCount();

// Waits up to `ms` for input on the descriptor `fd`, ending as soon as some is readable; with an
// event-wait hook installed the window keeps dispatching its events meanwhile (the hook is called in
// short slices). A polling pause inside the driver, not a prescribed wait: it does not count in
// ProtocolDelayTotalMs. Returns 1 when input is readable, 0 when the time passed, -1 when the
// descriptor cannot be polled.
int32_t WaitForInput(int fd, uint32_t ms);
