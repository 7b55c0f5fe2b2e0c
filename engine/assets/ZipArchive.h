#pragma once
// A read-only view of a zip archive (libzip), opened from a file or from bytes
// in memory, and a writer that builds an archive in memory. Bundles and the
// application package read through it.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct zip;

namespace engine {

// True when `name` can be an entry path of a bundle or package: relative, '/'
// separated, no ".." segment, no backslash and no drive letter ("C:"). Names that
// fail could climb out of a folder once a tool or a folder package maps them to files.
bool IsSafeEntryName(std::string_view name);

class ZipArchive {
 public:
  // Throws IOException when the file cannot be read and FormatException when it
  // is not a sound zip; both name the file and give libzip's reason. An archive
  // holding an entry name that fails IsSafeEntryName is refused as a whole with
  // a FormatException naming the entry.
  static std::unique_ptr<ZipArchive> OpenFile(const std::string& path);
  // `sourceName` names the bytes in messages (a url, "<memory>").
  static std::unique_ptr<ZipArchive> OpenMemory(std::string bytes, std::string sourceName);

  // Not movable: libzip keeps pointers into bytes_ while the archive is open.
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  const std::string& sourceName() const { return sourceName_; }
  // File entries in archive order; folder entries ("a/") are left out.
  const std::vector<std::string>& names() const { return names_; }
  bool Contains(std::string_view name) const;
  // The stored name equal to `name` ignoring ASCII case; the first in archive
  // order when several differ only in case.
  std::optional<std::string> FindIgnoreCase(std::string_view name) const;
  // The entry's bytes, nullopt when there is no such entry. A damaged entry
  // (bad CRC, short data) throws FormatException naming archive and entry.
  std::optional<std::string> Read(std::string_view name) const;

  // Larger entries are refused rather than read, so a crafted archive cannot
  // exhaust memory.
  static constexpr std::size_t kMaxEntryBytes = std::size_t{512} << 20;
  // Entries above kRatioCheckBytes may inflate at most kMaxRatio times their stored size.
  static constexpr std::size_t kMaxRatio = 200;
  static constexpr std::size_t kRatioCheckBytes = std::size_t{1} << 20;

  // Builds a zip in memory from (name, bytes) pairs, in the given order, with
  // a fixed timestamp so the same input gives the same bytes. Throws
  // ArgumentException for an empty list, a repeated name or a name that fails
  // IsSafeEntryName.
  static std::string Write(const std::vector<std::pair<std::string, std::string>>& entries);

 private:
  ZipArchive() = default;
  void IndexEntries();

  zip* archive_ = nullptr;
  // Memory archives read from this buffer for as long as they are open.
  std::string bytes_;
  std::string sourceName_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> indexByName_;
  // libzip handles are not safe for concurrent reads.
  mutable std::mutex mutex_;
};

}  // namespace engine
