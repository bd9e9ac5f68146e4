// Replays every input kept in fuzz/corpus/<target>/ through its fuzz entry, so that whatever once
// crashed a parser or broke one of its rules stays mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CorpusReplay : public ::testing::TestWithParam<FuzzEntry> {};

TEST_P(CorpusReplay, EveryKeptInputKeepsTheParsersRules) {
  const FuzzEntry& entry = GetParam();
  // Each entry's corpus is a folder, under the source tree, named after the entry.
  const fs::path folder = fs::path(CORV_SOURCE_DIR) / "fuzz" / "corpus" / entry.name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder << " is missing: the target has no kept corpus";
  size_t replayed = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    const std::vector<uint8_t> bytes = ReadBytes(file.path());
    // Any text other than the empty string returned by run counts as a failure, and is reported
    // with the file that produced it.
    EXPECT_EQ(entry.run(bytes.data(), bytes.size()), "") << "input " << file.path();
    ++replayed;
  }
  // An empty folder fails the test, so a corpus that has lost its files does not pass silently.
  EXPECT_GT(replayed, 0u) << folder << " holds no inputs";
}

// Each instance is named after its entry, so a failure names the target.
INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(FuzzEntries()),
                         [](const ::testing::TestParamInfo<FuzzEntry>& info) { return std::string(info.param.name); });

// Inputs that once broke a rule, kept by hand with what they showed.
struct KnownInput {
  const char* target;
  const char* what;
  // The input is passed to the entry as this string's data and size.
  std::string bytes;
};

class KnownFindings : public ::testing::TestWithParam<KnownInput> {};

TEST_P(KnownFindings, StayMended) {
  const KnownInput& input = GetParam();
  for (const FuzzEntry& entry : FuzzEntries()) {
    // The first entry whose name matches runs the input; the test then returns.
    if (std::string(entry.name) != input.target) continue;
    const auto* data = reinterpret_cast<const uint8_t*>(input.bytes.data());
    EXPECT_EQ(entry.run(data, input.bytes.size()), "") << input.what;
    return;
  }
  // Reached only when no entry has the named target, so a misspelt target fails instead of passing
  // unchecked.
  FAIL() << "no fuzz entry " << input.target;
}

// The instances are named by index, because the descriptions contain spaces and cannot serve as
// test names.
INSTANTIATE_TEST_SUITE_P(
    Findings, KnownFindings,
    ::testing::Values(
        KnownInput{"channel", "a version number far beyond an int once overflowed", "\r\nNTB 99999999999.23\r\n>"},
        KnownInput{"channel", "a negative major version", "NTB -5.00\r\n>"},
        KnownInput{"titext", "a segment at the top of the address space", "@FFFFF\n01 02 03\nq\n"},
        KnownInput{"settings", "an address code above a byte", "type=\"Digital Sensor\"\r\naddressInt=\"304\"\r\n"}),
    [](const ::testing::TestParamInfo<KnownInput>& info) { return std::to_string(info.index); });

}  // namespace
