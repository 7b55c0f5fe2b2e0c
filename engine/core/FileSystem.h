#pragma once
// Small file helpers. Every write that replaces a file is atomic: the bytes go
// to a temporary file beside the target, are flushed, then renamed over it.
//
// One rule for every temporary: "<target>.<16 hex digits>.partial", a fresh
// name per write, created with O_CREAT | O_EXCL | O_NOFOLLOW (a planted file
// or symbolic link is never written through) and held under flock while
// open. The rename runs under a lock on the folder that holds across
// processes. RemoveTemporaries skips a temporary whose lock is held, so a
// start-up clean-up never removes the file of a write still running in
// another process; a writer that is killed drops its lock with its process.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::fs {

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> ReadFile(const std::string& path);

// Writes atomically, creating parent folders. Throws IOException naming the path on failure.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

inline constexpr std::string_view kTemporarySuffix = ".partial";
// Whether a file name is a temporary of some write (this rule's or an older one's).
bool IsTemporaryName(std::string_view name);

// A temporary beside target, open for writing until committed or discarded.
// Throws IOException naming the target when it cannot be made.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string target);
  ~TemporaryFile();  // discards unless committed
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Appends; throws IOException.
  void Write(std::string_view bytes);
  // Flushes and renames over the target under the folder lock; throws
  // IOException (and discards) on failure.
  void Commit();
  void Discard();
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
};

// Holds the folder's lock (flock on the folder itself) while alive, across
// processes and threads. Throws IOException when the folder cannot be opened.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Removes the temporaries that writes cut short left in folder (run at start),
// only those of files whose names start with `of` when given, in subfolders
// too when recursive; returns how many. Temporaries in use are kept.
size_t RemoveTemporaries(const std::string& folder, std::string_view of = {}, bool recursive = false);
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
