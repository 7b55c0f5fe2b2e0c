// System information matches what the kernel says about this machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/SystemInfo.h"

namespace engine {
namespace {

std::string ProcText(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(SystemInfo, ReportsThisMachine) {
  EXPECT_NE(SystemInfo::operatingSystem().find(ProcText("/proc/sys/kernel/osrelease")), std::string::npos)
      << SystemInfo::operatingSystem();
  EXPECT_EQ(SystemInfo::deviceName(), ProcText("/proc/sys/kernel/hostname"));
  EXPECT_EQ(SystemInfo::processorCount(), static_cast<int>(std::thread::hardware_concurrency()));
  // MemTotal leaves out what the kernel keeps for itself, so the two differ by a few percent.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kb = 0;
  while (meminfo >> key >> kb && key != "MemTotal:") meminfo.ignore(256, '\n');
  const double memTotalMb = kb / 1024.0;
  EXPECT_GT(SystemInfo::systemMemorySize(), memTotalMb * 0.9);
  EXPECT_LT(SystemInfo::systemMemorySize(), memTotalMb * 1.1);
  EXPECT_FALSE(SystemInfo::processorType().empty());
  EXPECT_FALSE(SystemInfo::deviceModel().empty());
  // Stable across calls, and the machine id when the system has one.
  EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), SystemInfo::deviceUniqueIdentifier());
  const std::string machineId = ProcText("/etc/machine-id");
  if (!machineId.empty()) {
    EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), machineId);
  }
}

TEST(SleepTimeout, TheApplicationKeepsSecondsOrTheTwoSpecialValues) {
  EXPECT_EQ(Application::sleepTimeout(), SleepTimeout::SystemSetting);
  for (int value : {SleepTimeout::NeverSleep, 0, 300, SleepTimeout::SystemSetting}) {
    Application::SetSleepTimeout(value);
    EXPECT_EQ(Application::sleepTimeout(), value);
  }
  Application::SetSleepTimeout(SleepTimeout::NeverSleep);
  EXPECT_THROW(Application::SetSleepTimeout(-3), ArgumentException);
  EXPECT_EQ(Application::sleepTimeout(), SleepTimeout::NeverSleep) << "a refused value changes nothing";
  Application::ResetToDefaults();
  EXPECT_EQ(Application::sleepTimeout(), SleepTimeout::SystemSetting);
}

}  // namespace
}  // namespace engine
