/*
 * Answers questions about the machine from kernel files and system calls. Values kept in files go
 * through FirstLine, which gives "" for a file it cannot open, so callers test for empty and move
 * on to a fallback. Nothing is cached except the renderer's name, which is stored through
 * SetGraphicsDeviceName and guarded by a mutex. The end of the file registers the getters for
 * scripts.
 */
#include "engine/core/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "engine/core/Reflect.h"

namespace engine {

namespace {

// A missing file is not an error here: getline fails and the line stays empty. Trailing spaces and
// carriage returns are cut, so a line of spaces counts as empty too.
std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::mutex& GraphicsMutex() {
  static std::mutex m;
  return m;
}
std::string& GraphicsName() {
  static std::string name;
  return name;
}

}  // namespace

std::string SystemInfo::operatingSystem() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::string SystemInfo::deviceModel() {
  for (const char* path : {"/sys/devices/virtual/dmi/id/product_name", "/sys/firmware/devicetree/base/model"}) {
    std::string model = FirstLine(path);
    // The device tree's string ends in a NUL.
    while (!model.empty() && model.back() == '\0') model.pop_back();
    if (!model.empty()) return model;
  }
  utsname u{};
  return uname(&u) == 0 ? u.machine : "";
}

std::string SystemInfo::deviceName() {
  char name[256] = {};
  // POSIX need not end a truncated name with a NUL. Passing one byte less than the zeroed buffer
  // keeps a NUL at its end.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string SystemInfo::deviceUniqueIdentifier() {
  std::string id = FirstLine("/etc/machine-id");
  return id.empty() ? FirstLine("/var/lib/dbus/machine-id") : id;
}

std::string SystemInfo::processorType() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // "model name" on x86, "Model" or "Hardware" on ARM boards.
    for (const char* key : {"model name", "Model", "Hardware"}) {
      // Keys match by case from the start of the line, so the separate "model" number line on x86
      // matches none of them. The first matching line in the file wins, whatever the order of the
      // keys.
      if (line.rfind(key, 0) != 0) continue;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      size_t start = line.find_first_not_of(" \t", colon + 1);
      if (start != std::string::npos) return line.substr(start);
    }
  }
  utsname u{};
  return uname(&u) == 0 ? u.machine : "";
}

int32_t SystemInfo::processorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

int32_t SystemInfo::systemMemorySize() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Widened before multiplying, as long may have 32 bits. 4194304 pages of 4096 bytes give 16384.
  return static_cast<int32_t>(static_cast<int64_t>(pages) * pageSize / (1024 * 1024));
}

std::string SystemInfo::graphicsDeviceName() {
  std::lock_guard lock(GraphicsMutex());
  // The returned copy is made before the lock is released.
  return GraphicsName();
}

void SystemInfo::SetGraphicsDeviceName(std::string name) {
  std::lock_guard lock(GraphicsMutex());
  GraphicsName() = std::move(name);
}

using namespace reflect;

REELWICK_REFLECT(SystemInfo) {
  Class<SystemInfo>("Engine.SystemInfo", "What the machine is", ClassKind::Static)
      .staticProperty("operatingSystem", &SystemInfo::operatingSystem, nullptr, "System name, release and machine type")
      .staticProperty("deviceModel", &SystemInfo::deviceModel, nullptr, "The device's product name")
      .staticProperty("deviceName", &SystemInfo::deviceName, nullptr, "The device's own name (host name)")
      .staticProperty("deviceUniqueIdentifier", &SystemInfo::deviceUniqueIdentifier, nullptr,
                      "A stable identifier of the device")
      .staticProperty("processorType", &SystemInfo::processorType, nullptr, "The processor's model name")
      .staticProperty("processorCount", &SystemInfo::processorCount, nullptr, "Processors online")
      .staticProperty("systemMemorySize", &SystemInfo::systemMemorySize, nullptr, "Physical memory in megabytes")
      .staticProperty("graphicsDeviceName", &SystemInfo::graphicsDeviceName, nullptr,
                      "The graphics renderer, empty before the first frame");
}

}  // namespace engine
