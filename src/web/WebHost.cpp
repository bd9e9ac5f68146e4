/*
 * Picks the web host from environment, setting or default, and joins a host with a request path
 * into one address.
 */
#include "web/WebHost.h"

namespace {

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string ChooseWebHost(const char* environmentValue, const std::string& settingValue) {
  if (environmentValue != nullptr && !Trim(environmentValue).empty()) return Trim(environmentValue);
  if (!Trim(settingValue).empty()) return Trim(settingValue);
  return kDefaultWebHost;
}

std::string WebAddress(const std::string& host, const std::string& path) {
  std::string base = Trim(host);
  if (base.find("://") == std::string::npos) base = "http://" + base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (path.empty() || path.front() != '/') base += '/';
  return base + path;
}
