/*
 * Replaces files whole and clears away temporaries left behind, with path helpers around both.
 * WriteFileAtomic takes one TemporaryFile through creation, Write and Commit. Two locks cooperate:
 * the one on the temporary's own descriptor lasts from creation to close, and the one on the
 * folder covers the rename in Commit and the scan in RemoveTemporaries. After Commit or Discard a
 * temporary accepts no more calls to Write or Commit. Failed writes throw IOException, while the
 * flushes of SyncFolder and SyncPath ignore errors.
 */
#include "engine/core/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/core/Errors.h"

namespace engine::fs {

namespace stdfs = std::filesystem;

// An empty file gives an empty string, not nullopt; only a failed open gives nullopt.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// Makes a rename durable: without it a power loss may keep neither file.
void SyncFolder(const stdfs::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already happened, so a failure here is not reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "<file>" + marker + digits + "_" + digits: names of older writers
// (".tmp<pid>_<n>" of file writes, ".part<pid>_<n>" of downloads).
bool IsOldStyleTemporary(const std::string_view name, std::string_view marker) {
  // The last marker counts. In "save.dat.tmp412_7" it is found at 8, the digits start at 12 and
  // the underscore is at 15. A marker at 0 has no file name before it and is refused.
  size_t at = name.rfind(marker);
  if (at == std::string_view::npos || at == 0) return false;
  const size_t digits = at + marker.size();
  size_t underscore = name.find('_', digits);
  if (underscore == std::string_view::npos || underscore == digits || underscore + 1 == name.size()) return false;
  // A second underscore fails here too, since only the first one is exempt.
  for (size_t i = digits; i < name.size(); ++i)
    if (i != underscore && (name[i] < '0' || name[i] > '9')) return false;
  return true;
}

std::string RandomHex() {
  uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) {
    // No entropy source: O_EXCL still keeps names apart; this only spreads them.
    static std::atomic<uint64_t> counter{0};
    // The process id fills the high half, so processes differ even when their counters agree; the
    // counter separates calls within one process.
    bits = (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  // Sixteen zero-padded digits plus the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// Gives "." for a bare file name, because FolderLock opens what it is given and an empty path
// cannot be opened.
std::string FolderOf(const std::string& path) {
  stdfs::path parent = stdfs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  if (name.size() > kTemporarySuffix.size() && name.ends_with(kTemporarySuffix)) return true;
  return IsOldStyleTemporary(name, ".tmp") || IsOldStyleTemporary(name, ".part");
}

// ---- TemporaryFile ---------------------------------------------------------------

TemporaryFile::TemporaryFile(std::string target) : target_(std::move(target)) {
  // Only a taken name or a lost race uses up an attempt; other open errors, such as a missing
  // folder, throw at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = target_ + "." + RandomHex() + std::string(kTemporarySuffix);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw IOException("cannot write " + target_ + ": " + std::strerror(errno));
    }
    // A clean-up in another process may have taken the file between open and
    // flock: the name must still be this file, or a fresh name is tried.
    struct stat opened = {};
    struct stat named = {};
    // The lock comes before the comparison: once it is held, RemoveTemporaries leaves the file
    // alone, so a name that still matches stays ours. lstat looks at the name itself and does not
    // follow a link put in its place.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(candidate.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
      fd_ = fd;
      path_ = std::move(candidate);
      return;
    }
    ::close(fd);
  }
  throw IOException("cannot write " + target_ + ": no free temporary name");
}

TemporaryFile::~TemporaryFile() { Discard(); }

void TemporaryFile::Write(std::string_view bytes) {
  if (fd_ < 0) throw IOException("cannot write " + target_ + ": the temporary is closed");
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from what was accepted.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IOException("cannot write " + target_ + ": " + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
}

void TemporaryFile::Commit() {
  if (fd_ < 0) throw IOException("cannot write " + target_ + ": the temporary is closed");
  // Flushed before the rename, so the target's name does not come to point at contents that are
  // not yet on the disk.
  if (::fsync(fd_) != 0) {
    // Saved first, because the unlink and close in Discard may overwrite errno.
    int err = errno;
    Discard();
    throw IOException("cannot write " + target_ + ": " + std::strerror(err));
  }
  {
    // Waits while RemoveTemporaries scans this folder.
    FolderLock lock(FolderOf(target_));
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      int err = errno;
      Discard();
      throw IOException("cannot replace " + target_ + ": " + std::strerror(err));
    }
    path_.clear();  // renamed: nothing left to discard
    SyncFolder(stdfs::path(target_).parent_path());
  }
  // Closing drops the file's lock only now, after its name is the target's.
  ::close(fd_);
  // Turns the destructor into a no-op and makes a later Write or Commit throw.
  fd_ = -1;
}

// Can be called repeatedly, since each part resets its own field. The name goes before the
// descriptor closes, so the lock covers the file until it is unlinked.
void TemporaryFile::Discard() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// ---- FolderLock ------------------------------------------------------------------

FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw IOException("cannot lock folder " + folder + ": " + std::strerror(errno));
  // flock belongs to the open descriptor, so a second FolderLock on the same folder waits even
  // within one thread; never nest them.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw IOException("cannot lock folder " + folder + ": " + std::strerror(err));
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// If Write or Commit throws, the destructor of temp removes the temporary and the old target stays
// as it was.
void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  stdfs::path target(path);
  if (target.has_parent_path()) CreateDirectories(target.parent_path().string());
  TemporaryFile temp(path);
  temp.Write(bytes);
  temp.Commit();
}

size_t RemoveTemporaries(const std::string& folder, std::string_view of, bool recursive) {
  size_t removed = 0;
  std::error_code ec;
  std::vector<stdfs::path> subfolders;
  {
    // Under the folder lock, so no commit renames a temporary while it is looked at.
    std::optional<FolderLock> lock;
    try {
      lock.emplace(folder);
    } catch (const IOException&) {
      return 0;  // no folder: nothing to clean
    }
    // An error while listing ends the scan quietly, and the count so far is returned.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code st;
      // Does not follow links, so a link to a folder is never descended into.
      const auto status = it->symlink_status(st);
      if (st) continue;
      if (status.type() == stdfs::file_type::directory) {
        if (recursive) subfolders.push_back(it->path());
        continue;
      }
      if (!IsTemporaryName(name) || !name.starts_with(of)) continue;
      if (status.type() == stdfs::file_type::regular) {
        // A held lock is a write still running (here or in another process).
        int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Does not wait for the lock. It is kept through the unlink, so a writer that has just
        // created this file fails its own flock and picks another name.
        const bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!inUse && ::unlink(it->path().c_str()) == 0) ++removed;
        ::close(fd);
      } else if (::unlink(it->path().c_str()) == 0) {
        ++removed;  // a planted link or other odd file under a temporary's name
      }
    }
  }
  // Runs after this folder's lock is released, so one call chain holds a single folder lock at a
  // time.
  for (const auto& sub : subfolders) removed += RemoveTemporaries(sub.string(), of, true);
  return removed;
}

void SyncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Compares whole path components: with root "/data/a", "/data/ab" fails at "a" against "ab",
// although the text begins the same. The root itself counts as within, and the tail of either path
// need not exist yet.
bool ResolvesWithin(const std::string& root, const std::string& path) {
  std::error_code ec;
  stdfs::path base = stdfs::weakly_canonical(root, ec);
  if (ec) return false;
  stdfs::path target = stdfs::weakly_canonical(path, ec);
  if (ec) return false;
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

// A folder that already exists is not an error.
void CreateDirectories(const std::string& path) {
  std::error_code ec;
  stdfs::create_directories(path, ec);
  if (ec) throw IOException("cannot create folder " + path + ": " + ec.message());
}

bool Remove(const std::string& path) {
  std::error_code ec;
  return stdfs::remove_all(path, ec) > 0;
}

// Plain text joining: "a" and "b" or "a/" and "b" both give "a/b". An absolute b does not replace
// a, as it would with the path operator.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string r(a);
  if (r.back() != '/') r += '/';
  r += b;
  return r;
}

std::string MakeTempDirectory(std::string_view prefix) {
  // mkdtemp overwrites the six X characters in place, so pattern holds the real name afterwards.
  std::string pattern = (stdfs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw IOException("cannot create a temporary folder: " + std::string(std::strerror(errno)));
  return pattern;
}

}  // namespace engine::fs
