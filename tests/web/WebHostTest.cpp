/*
 * Tests how the web host is chosen and how paths are joined onto it.
 */
#include <gtest/gtest.h>

#include "web/WebHost.h"

// The first argument wins when it has non-blank text, then the second, trimmed, then
// kDefaultWebHost; nullptr, empty and blank-only text count as unset.
TEST(WebHost, EnvironmentThenSettingThenDefault) {
  EXPECT_EQ(ChooseWebHost("http://127.0.0.1:8080", "http://mirror.example"), "http://127.0.0.1:8080");
  EXPECT_EQ(ChooseWebHost(nullptr, "http://mirror.example"), "http://mirror.example");
  EXPECT_EQ(ChooseWebHost("  ", " http://mirror.example "), "http://mirror.example");
  EXPECT_EQ(ChooseWebHost(nullptr, ""), kDefaultWebHost);
  EXPECT_EQ(ChooseWebHost("", "\t"), kDefaultWebHost);
}

TEST(WebHost, AddressOfAPath) {
  struct Case {
    const char* host;
    const char* path;
    const char* address;
  };
  const Case cases[] = {
      {"http://software.corvane.com", "/versionfinder/HQ3-Firmware.txt",
       "http://software.corvane.com/versionfinder/HQ3-Firmware.txt"},
      {"127.0.0.1:8080", "/versionfinder/HQ3-Firmware.txt", "http://127.0.0.1:8080/versionfinder/HQ3-Firmware.txt"},
      {"https://mirror.example/corvane/", "/feedback/submit", "https://mirror.example/corvane/feedback/submit"},
      {"http://h//", "a.txt", "http://h/a.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebAddress(c.host, c.path), c.address) << c.host << " " << c.path;
}
