// The version finder's messages to the user, word for word.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kVersionErrorTitle = "Version Check Error";
inline constexpr const char* kNewVersionTitle = "New Version Available";
inline constexpr const char* kBrowserErrorTitle = "Web Browser Launch Error";
inline constexpr const char* kVersionFinderTitle = "Version Finder";

// The service could not be reached; `clientMessage` is what the HTTP client said (may be empty).
std::string ConnectErrorText(const std::string& clientMessage);
// The reply could not be read; `code` is the error number shown to the user.
std::string ParseErrorText(int32_t code);
std::string NewVersionQuestion(const std::string& productName, const std::string& link, bool download);
std::string BrowserErrorText(const std::string& productName, const std::string& link);
std::string LatestVersionText(const std::string& productName);
std::string NewerThanOfferedText(const std::string& productName);
