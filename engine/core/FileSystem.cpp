/*
 * Reads, replaces and removes files, using raw POSIX calls where flushing matters and
 * std::filesystem elsewhere. WriteFileAtomic creates the parent folder, fills the temporary named
 * by TemporaryFor, flushes it, renames it over the target and then flushes the folder, in that
 * order. RemoveTemporaries later clears what interrupted writes left behind.
 */
#include "engine/core/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/core/Errors.h"

namespace engine::fs {

namespace stdfs = std::filesystem;

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // An empty file inserts nothing, yet str() still gives an empty string, which stays distinct
  // from the nullopt of a file that cannot be opened.
  ss << in.rdbuf();
  return ss.str();
}

std::string TemporaryFor(const std::string& path) { return path + std::string(kTemporarySuffix); }

namespace {

// Makes a rename durable: without it a power loss may keep neither file.
void SyncFolder(const stdfs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Names left by writers before temporaries were named per target: "<file>.tmp<pid>_<n>".
bool IsOldStyleTemporary(const std::string& name) {
  // "a.tmp412_7" passes: at is 1, the digits start at 5 and the underscore is at 8. Both numbers
  // must be present, so "a.tmp_7" and "a.tmp412_" fail, and a second underscore fails the digit
  // check.
  size_t at = name.rfind(".tmp");
  if (at == std::string::npos || at == 0) return false;
  size_t underscore = name.find('_', at + 4);
  if (underscore == std::string::npos || underscore == at + 4 || underscore + 1 == name.size()) return false;
  for (size_t i = at + 4; i < name.size(); ++i)
    if (i != underscore && (name[i] < '0' || name[i] > '9')) return false;
  return true;
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  stdfs::path target(path);
  if (target.has_parent_path()) CreateDirectories(target.parent_path().string());
  // One temporary per target: a write cut short leaves at most one, which the next write replaces.
  static std::mutex writing;
  // Two writers of one path share a temporary name, so the lock keeps threads of this process from
  // truncating or renaming each other's half-written file.
  std::lock_guard lock(writing);
  std::string temp = TemporaryFor(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw IOException("cannot write " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so done advances by what was accepted; after EINTR
    // the same range is tried again.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw IOException("cannot write " + path + ": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw IOException("cannot write " + path + ": " + std::strerror(err));
  }
  // The rename comes after the flush: in the other order a power loss could leave the target's
  // name on data that never reached the disk.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw IOException("cannot replace " + path + ": " + std::strerror(err));
  }
  SyncFolder(target.parent_path());
}

size_t RemoveTemporaries(const std::string& folder, std::string_view of) {
  size_t removed = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours = name.size() > kTemporarySuffix.size() && name.ends_with(kTemporarySuffix);
    // Takes no lock against WriteFileAtomic: run during a write, it could delete the temporary
    // about to be renamed, and that write would throw.
    if ((ours || IsOldStyleTemporary(name)) && name.starts_with(of) && !it->is_directory(ec)) {
      std::error_code rm;
      if (stdfs::remove(it->path(), rm)) ++removed;
    }
  }
  return removed;
}

void SyncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool ResolvesWithin(const std::string& root, const std::string& path) {
  std::error_code ec;
  stdfs::path base = stdfs::weakly_canonical(root, ec);
  if (ec) return false;
  stdfs::path target = stdfs::weakly_canonical(path, ec);
  if (ec) return false;
  // Compared part by part, not as text: with root /a/b, the path /a/bc fails at bc although its
  // text starts with /a/b.
  auto b = base.begin(), t = target.begin();
  for (; b != base.end(); ++b, ++t)
    if (t == target.end() || *b != *t) return false;
  return true;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return stdfs::exists(path, ec);
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return stdfs::is_directory(path, ec);
}

void CreateDirectories(const std::string& path) {
  std::error_code ec;
  stdfs::create_directories(path, ec);
  if (ec) throw IOException("cannot create folder " + path + ": " + ec.message());
}

bool Remove(const std::string& path) {
  std::error_code ec;
  return stdfs::remove_all(path, ec) > 0;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string r(a);
  if (r.back() != '/') r += '/';
  r += b;
  return r;
}

std::string MakeTempDirectory(std::string_view prefix) {
  std::string pattern = (stdfs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X in place, so pattern must be a mutable buffer
  // and holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) throw IOException("cannot create a temporary folder: " + std::string(std::strerror(errno)));
  return pattern;
}

}  // namespace engine::fs
