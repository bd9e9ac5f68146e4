/*
 * Lists the ttys under sysfsRoot/class/tty that have a device behind them. For those on USB it
 * gathers the vendor and product ids and the device's own maker, product and serial strings,
 * topping up empty ones from udev when that is built in. LinuxPortNumber gives each name a sort
 * key, and UsbDescriptionText joins the strings into one label. A missing attribute reads as empty
 * or zero rather than failing.
 */
#include "serial/SysfsPorts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef CORV_HAVE_UDEV
#include <libudev.h>
#endif

namespace fs = std::filesystem;

namespace {

// Reads the first line of a sysfs attribute; empty when it is missing or unreadable.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Device strings come from the device itself: keep them printable on one line.
std::string Printable(std::string text) {
  for (char& c : text) {
    // Control bytes and DEL become spaces, then outer spaces go: a tab, Cable and a bell byte give
    // Cable, and text of control bytes only gives empty text.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

uint16_t ParseHexId(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // Zero stands for unknown: empty text, text with no hex digit and values above 16 bits all give
  // 0. Trailing non-hex characters are ignored, so 1a2bz gives 0x1A2B.
  if (end == text.c_str() || value > 0xFFFF) return 0;
  return static_cast<uint16_t>(value);
}

// The USB device (the directory with idVendor and idProduct) among the tty device's ancestors.
bool FindUsbDevice(const fs::path& deviceDir, const fs::path& stopAt, fs::path& usbDir) {
  fs::path dir = deviceDir;
  // Walks up at most 8 levels and stops at the sysfs root or the filesystem root; a directory
  // counts only when both id attributes exist in it.
  for (int depth = 0; depth < 8 && !dir.empty(); ++depth) {
    std::error_code ec;
    if (fs::exists(dir / "idProduct", ec) && fs::exists(dir / "idVendor", ec)) {
      usbDir = dir;
      return true;
    }
    if (dir == stopAt || dir == dir.root_path()) break;
    dir = dir.parent_path();
  }
  return false;
}

#ifdef CORV_HAVE_UDEV
std::string FirstHwdbValue(udev_hwdb* hwdb, const std::string& modalias, const char* key) {
  for (udev_list_entry* e = udev_hwdb_get_properties_list_entry(hwdb, modalias.c_str(), 0);
       e != nullptr; e = udev_list_entry_get_next(e)) {
    const char* name = udev_list_entry_get_name(e);
    const char* value = udev_list_entry_get_value(e);
    // The first property with exactly this name wins; none gives empty text.
    if (name != nullptr && value != nullptr && std::string(name) == key) return value;
  }
  return {};
}

// Fills what the device did not say from udev's view of it: its property database first, then
// the hardware database's vendor and model names for the USB ids.
void FillFromUdev(const std::string& sysfsRoot, const std::string& ttyName, UsbPortInfo& info) {
  udev* context = udev_new();
  if (context == nullptr) return;
  if (sysfsRoot == "/sys") {
    // Only the live tree is known to udev; a tree elsewhere is a test's stand-in.
    udev_device* device = udev_device_new_from_subsystem_sysname(context, "tty", ttyName.c_str());
    if (device != nullptr) {
      auto property = [device](const char* key) {
        const char* value = udev_device_get_property_value(device, key);
        return Printable(value != nullptr ? value : "");
      };
      // Each field is filled only while still empty, so the device's own strings win over udev's.
      if (info.manufacturer.empty()) info.manufacturer = property("ID_VENDOR_FROM_DATABASE");
      if (info.product.empty()) info.product = property("ID_MODEL_FROM_DATABASE");
      if (info.serial.empty()) info.serial = property("ID_SERIAL_SHORT");
      if (info.vendorId == 0) info.vendorId = ParseHexId(property("ID_VENDOR_ID"));
      if (info.productId == 0) info.productId = ParseHexId(property("ID_MODEL_ID"));
      udev_device_unref(device);
    }
  }
  // The hardware database is keyed by USB ids, so it is asked only when the vendor id is known and
  // a name is still missing. Vendor 0x1A2B with product 0x0C3D gives usb:v1A2Bp0C3D*, 15
  // characters, inside the 32-byte buffer.
  if ((info.manufacturer.empty() || info.product.empty()) && info.vendorId != 0) {
    udev_hwdb* hwdb = udev_hwdb_new(context);
    if (hwdb != nullptr) {
      char modalias[32];
      std::snprintf(modalias, sizeof modalias, "usb:v%04Xp%04X*", info.vendorId, info.productId);
      if (info.manufacturer.empty())
        info.manufacturer = Printable(FirstHwdbValue(hwdb, modalias, "ID_VENDOR_FROM_DATABASE"));
      if (info.product.empty())
        info.product = Printable(FirstHwdbValue(hwdb, modalias, "ID_MODEL_FROM_DATABASE"));
      udev_hwdb_unref(hwdb);
    }
  }
  udev_unref(context);
}
#endif

}  // namespace

bool SysfsSaysNoUart(const std::string& sysfsRoot, const std::string& name) {
  // A type attribute reading exactly 0 marks a tty with no UART behind it; a missing attribute
  // reads empty and does not count.
  return ReadAttribute(fs::path(sysfsRoot) / "class" / "tty" / name / "type") == "0";
}

std::vector<SysfsTty> ListSysfsTtys(const std::string& sysfsRoot) {
  std::vector<SysfsTty> found;
  const fs::path classDir = fs::path(sysfsRoot) / "class" / "tty";
  std::error_code ec;
  fs::directory_iterator it(classDir, ec);
  if (ec) return found;
  // Canonical because deviceDir is canonical too, and FindUsbDevice compares the two paths for
  // equality.
  const fs::path stopAt = fs::weakly_canonical(fs::path(sysfsRoot), ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway through ends the scan and keeps the ttys found so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code linkEc;
    // Consoles, pseudo-terminals and other virtual ttys have no device behind them.
    fs::path deviceDir = fs::canonical(it->path() / "device", linkEc);
    if (linkEc) continue;
    if (SysfsSaysNoUart(sysfsRoot, name)) continue;
    SysfsTty tty;
    tty.name = name;
    fs::path usbDir;
    if (FindUsbDevice(deviceDir, stopAt, usbDir)) {
      tty.usb = true;
      tty.info.vendorId = ParseHexId(ReadAttribute(usbDir / "idVendor"));
      tty.info.productId = ParseHexId(ReadAttribute(usbDir / "idProduct"));
      tty.info.manufacturer = Printable(ReadAttribute(usbDir / "manufacturer"));
      tty.info.product = Printable(ReadAttribute(usbDir / "product"));
      tty.info.serial = Printable(ReadAttribute(usbDir / "serial"));
#ifdef CORV_HAVE_UDEV
      FillFromUdev(sysfsRoot, name, tty.info);
#endif
    }
    found.push_back(std::move(tty));
  }
  return found;
}

int32_t LinuxPortNumber(const std::string& ttyName) {
  size_t digits = ttyName.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(ttyName[digits - 1]))) --digits;
  const std::string family = ttyName.substr(0, digits);
  int32_t number = 999;  // a name without a number goes last in its family
  // Families sit 1000 apart and the number is held to 999, so they never overlap. ttyUSB0 gives 0,
  // ttyACM2 gives 1002, ttyS10 gives 2010, any other family starts at 3000, and ttyS12345 gives
  // 2999.
  if (digits < ttyName.size()) {
    const std::string numberText = ttyName.substr(digits);
    number = numberText.size() > 3 ? 999 : std::min(999, std::atoi(numberText.c_str()));
  }
  int32_t familyBase = 3000;
  if (family == "ttyUSB") familyBase = 0;
  else if (family == "ttyACM") familyBase = 1000;
  else if (family == "ttyS") familyBase = 2000;
  return familyBase + number;
}

std::string UsbDescriptionText(const UsbPortInfo& info) {
  // With one string missing the other is used alone; both missing gives empty text.
  if (info.manufacturer.empty()) return info.product;
  if (info.product.empty()) return info.manufacturer;
  // Some devices repeat the maker's name in the product text.
  if (info.product.compare(0, info.manufacturer.size(), info.manufacturer) == 0) return info.product;
  return info.manufacturer + " " + info.product;
}
