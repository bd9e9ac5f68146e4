// The libFuzzer program of one entry (CORV_FUZZ_TARGET names it). A broken rule aborts, so libFuzzer
// keeps the input as a crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzEntries.h"

namespace {

FuzzEntryFunction Entry() {
  static FuzzEntryFunction entry = [] {
    for (const FuzzEntry& e : FuzzEntries()) {
      if (std::strcmp(e.name, CORV_FUZZ_TARGET) == 0) return e.run;
    }
    std::fprintf(stderr, "no fuzz entry named %s\n", CORV_FUZZ_TARGET);
    std::abort();
  }();
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = Entry()(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_%s: %s\n", CORV_FUZZ_TARGET, broken.c_str());
    std::abort();
  }
  return 0;
}
