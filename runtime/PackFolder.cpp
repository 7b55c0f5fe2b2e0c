#include "runtime/PackFolder.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "host/Rc4Helper.h"

namespace reelwick {

using engine::IOException;

namespace {

std::string ReadRequired(const std::string& path) {
  std::optional<std::string> bytes = engine::fs::ReadFile(path);
  if (!bytes) throw IOException("cannot read " + path);
  return std::move(*bytes);
}

// Enciphered script text is hex digits only (an empty text included); source is not.
bool IsEnciphered(std::string_view bytes) {
  std::string_view text = bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.size() % 2 != 0) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string PackFolder(const std::string& dir, const std::string& out, std::size_t* count) {
  if (!engine::fs::IsDirectory(dir)) throw IOException("cannot pack " + dir + ": no such folder");
  std::error_code ec;
  std::filesystem::path outPath = out.empty() ? std::filesystem::path() : std::filesystem::weakly_canonical(out, ec);
  std::vector<std::pair<std::string, std::string>> entries;
  std::filesystem::path root(dir);
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) throw IOException("cannot list " + dir + ": " + ec.message());
    if (!it->is_regular_file()) continue;
    if (!engine::fs::ResolvesWithin(dir, it->path().string()))
      throw IOException("cannot pack " + dir + ": " + it->path().string() +
                        " is a symbolic link to a file outside the folder");
    // A bundle written into the folder it packs must not pack an older self.
    if (std::filesystem::weakly_canonical(it->path(), ec) == outPath) continue;
    std::string name = it->path().lexically_relative(root).generic_string();
    std::string bytes = ReadRequired(it->path().string());
    if (name.size() > 4 && name.ends_with(".lua")) {
      bytes = Rc4Helper::EncodeRC4(bytes);
      name += ".txt";
    } else if (name.ends_with(".lua.txt") && !IsEnciphered(bytes)) {
      // Plain source under the stored name: enciphered as a NAME.lua would be, rather
      // than deciphered into noise at load.
      bytes = Rc4Helper::EncodeRC4(bytes);
    }
    entries.emplace_back(std::move(name), std::move(bytes));
  }
  if (ec) throw IOException("cannot list " + dir + ": " + ec.message());
  if (entries.empty()) throw IOException("cannot pack " + dir + ": the folder holds no files");
  // Sorted so the same folder always gives the same bundle.
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].first == entries[i - 1].first)
      throw IOException("cannot pack " + dir + ": both " + entries[i].first.substr(0, entries[i].first.size() - 4) +
                        " and " + entries[i].first + " would be stored as " + entries[i].first);
  if (count) *count = entries.size();
  return engine::ZipArchive::Write(entries);
}

}  // namespace reelwick
