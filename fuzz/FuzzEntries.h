// The fuzz targets' entry functions. Each takes one input as the outside world could send it, feeds
// it to the product's own parser and checks what must hold whatever the input; it returns an empty
// text, or a description of the rule the input broke. A crash or sanitizer report is a finding too.
//
// libFuzzer runs them through FuzzTarget.cpp (scripts/fuzz.sh); tests/fuzz replays the kept corpus
// in fuzz/corpus/<name>/ through the same functions in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzEntryFunction = std::string (*)(const uint8_t* data, size_t size);

struct FuzzEntry {
  const char* name;            // folder under fuzz/corpus and the fuzz_<name> program
  FuzzEntryFunction run;
};

// Every target, in a fixed order.
const std::vector<FuzzEntry>& FuzzEntries();

std::string FuzzTiText(const uint8_t* data, size_t size);        // TI-Text firmware file
std::string FuzzSettingsFile(const uint8_t* data, size_t size);  // settings file reader
std::string FuzzChannelAnswer(const uint8_t* data, size_t size); // device answer to "get -ver"
std::string FuzzSdiAnswer(const uint8_t* data, size_t size);     // SDI-12 answers
std::string FuzzLoaderAnswer(const uint8_t* data, size_t size);  // loader answers
std::string FuzzVersionReply(const uint8_t* data, size_t size);  // version finder's web reply
