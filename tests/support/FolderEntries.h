#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The names in a folder (not below it), sorted, to compare against a list.
inline std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
