#include "serial/Timing.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// From this length on a delay keeps the window responsive.
constexpr uint32_t kResponsiveDelayMs = 170;
// Longest slice a responsive input wait hands to the hook before looking at the port again.
constexpr uint32_t kInputWaitSliceMs = 10;

std::mutex gHookMutex;
EventWaitHook gHook;
std::atomic<uint64_t> gDelayTotalMs{0};
std::atomic<uint64_t> gRetryCount{0};

EventWaitHook CurrentHook() {
  std::lock_guard<std::mutex> lock(gHookMutex);
  return gHook;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Calls the hook until `ms` have really passed: a hook may return early when an event arrived.
void WaitWithHook(const EventWaitHook& hook, uint32_t ms) {
  uint32_t start = TickMs();
  for (;;) {
    uint32_t elapsed = TickMs() - start;
    if (elapsed >= ms) return;
    hook(ms - elapsed);
  }
}

}  // namespace

uint32_t TickMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

int32_t DelayMs(uint32_t ms) {
  gDelayTotalMs.fetch_add(ms, std::memory_order_relaxed);
  if (ms < kResponsiveDelayMs) {
    SleepMs(ms);
    return 0;
  }
  EventWaitHook hook = CurrentHook();
  if (hook) {
    WaitWithHook(hook, ms);
  } else {
    SleepMs(ms);
  }
  return 0;
}

void SetEventWaitHook(EventWaitHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHook = std::move(hook);
}

uint64_t ProtocolDelayTotalMs() { return gDelayTotalMs.load(std::memory_order_relaxed); }

void NoteRetry() { gRetryCount.fetch_add(1, std::memory_order_relaxed); }

uint64_t ProtocolRetryCount() { return gRetryCount.load(std::memory_order_relaxed); }

int32_t WaitForInput(int fd, uint32_t ms) {
  if (fd < 0) return -1;
  EventWaitHook hook = CurrentHook();
  uint32_t start = TickMs();
  for (;;) {
    uint32_t elapsed = TickMs() - start;
    uint32_t left = elapsed >= ms ? 0 : ms - elapsed;
    // Without a hook the whole rest is one poll; with one, a quick look between short hook slices.
    pollfd entry{fd, POLLIN, 0};
    int timeout = hook ? 0 : static_cast<int>(left);
    int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return (entry.revents & POLLNVAL) ? -1 : 1;
    if (ready < 0 && errno != EINTR) return -1;
    if (left == 0) return 0;
    if (hook) hook(left < kInputWaitSliceMs ? left : kInputWaitSliceMs);
  }
}
