// The maker's software web host: a setting with a default, overridden by an environment variable,
// so a mirror (or a test's local server) can stand in for it.
#pragma once

#include <string>

inline constexpr const char* kWebHostVariable = "CORVBSL_WEB_HOST";
inline constexpr const char* kWebHostSetting = "WebHost";
inline constexpr const char* kDefaultWebHost = "http://software.corvane.com";
inline constexpr const char* kFeedbackPath = "/feedback/submit";

// The environment's value wins over the stored setting, which wins over the default; blank values
// count as absent.
std::string ChooseWebHost(const char* environmentValue, const std::string& settingValue);

// The full address of `path` on `host`. A host written without a scheme is taken as http.
std::string WebAddress(const std::string& host, const std::string& path);
