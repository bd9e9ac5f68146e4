// The texts of the Help and About boxes, joined from fixed pieces and the window's names.
#pragma once

#include <string>

// The maker's contact block, one item per line, ending in a line feed.
extern const char* const kCorvaneContactBlock;
// The rights notice that follows the copyright sign in the About text.
extern const char* const kCorvaneRightsNotice;
inline constexpr const char* kProtocolVersion = "1.7.9";

// Step-by-step instructions. `erasesData` adds the paragraph about stored measurement data.
std::string BuildHelpText(const std::string& caption, const std::string& deviceName,
                          bool erasesData);

// Product line, engine (file) version, protocol version and the rights notice. An empty
// `fileVersion` leaves the engine version out.
std::string BuildAboutText(const std::string& fileVersion);
// The operating system the program runs on, as the About text names it ("Linux").
std::string SystemName();
