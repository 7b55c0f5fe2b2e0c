#pragma once
// What the machine is, read from the operating system when asked: scripts send
// it with their analytics and choose quality settings by it.
#include <cstdint>
#include <string>

namespace engine {

class SystemInfo {
 public:
  static std::string operatingSystem();  // "Linux 6.1.0-18-amd64 x86_64"
  static std::string deviceModel();      // the board or product name, else the machine type
  static std::string deviceName();       // the host name
  // A stable identifier of this machine (the systemd machine id), "" when the system has none.
  static std::string deviceUniqueIdentifier();
  static std::string processorType();       // the CPU's model name
  static int32_t processorCount();          // online processors
  static int32_t systemMemorySize();        // megabytes of physical memory
  static std::string graphicsDeviceName();  // the GL renderer when a context was made, else ""
  // The renderer's name, set by the backend when it makes its context.
  static void SetGraphicsDeviceName(std::string name);
};

}  // namespace engine
