#pragma once
// Small file helpers. Every write that replaces a file is atomic: the bytes go
// to a temporary file beside the target, are flushed, then renamed over it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::fs {

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> ReadFile(const std::string& path);

// Writes atomically, creating parent folders. Throws IOException naming the path on failure.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// The temporary a write to path goes through.
inline constexpr std::string_view kTemporarySuffix = ".partial";
std::string TemporaryFor(const std::string& path);
// Removes the temporaries that writes cut short left in folder (run at start),
// only those of files whose names start with `of` when given; returns how many.
size_t RemoveTemporaries(const std::string& folder, std::string_view of = {});
// Flushes a file or folder to the disk (a folder after renames in it).
void SyncPath(const std::string& path);
// True when path, with every symbolic link followed, stays inside root.
bool ResolvesWithin(const std::string& root, const std::string& path);

bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
void CreateDirectories(const std::string& path);  // throws IOException
bool Remove(const std::string& path);
std::string JoinPath(std::string_view a, std::string_view b);
// A fresh folder under the system's temporary directory.
std::string MakeTempDirectory(std::string_view prefix);

}  // namespace engine::fs
