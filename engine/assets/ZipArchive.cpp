/*
 * Opens zip archives through libzip, reads single entries from them and builds new archives in
 * memory. Both open functions hand the libzip handle to a ZipArchive and then run IndexEntries,
 * which checks the entry names and fills the name list and the name-to-index map. Lookups use only
 * that map, while Read goes back to libzip by index under the mutex, because the handle is shared
 * state. Write is independent of any open archive: it adds entries to a growable buffer, lets
 * zip_close produce the bytes there and copies them out.
 */
#include "engine/assets/ZipArchive.h"

#include <zip.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"

namespace engine {

namespace {

std::string ZipErrorText(int code) {
  // The text can belong to the error object, so it is copied into the string before zip_error_fini
  // releases it.
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Open failures that mean "the bytes are not a zip" rather than "cannot read".
bool IsFormatError(int code) {
  return code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC || code == ZIP_ER_COMPNOTSUPP ||
         code == ZIP_ER_EOF;
}

[[noreturn]] void ThrowOpenError(const std::string& what, int code) {
  std::string message = "cannot open zip archive " + what + ": " + ZipErrorText(code);
  if (IsFormatError(code)) throw FormatException(message);
  throw IOException(message);
}

// Only A to Z change, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// untouched.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
    return false;
  // Compares whole segments, so "a/../b" is refused while "a..b" passes. After the last segment
  // start becomes size + 1, which ends the loop; a trailing slash just gives one more, empty
  // segment.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path) {
  // libzip would report a missing file as a generic open error; say which.
  if (fs::IsDirectory(path)) throw IOException("cannot open zip archive " + path + ": it is a folder");
  // libzip takes an empty file for an empty archive; no zip is shorter than its end record.
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
    throw FormatException("cannot open zip archive " + path + ": the file is empty");
  int code = 0;
  // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers disagree
  // fails here and not at a later read.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) ThrowOpenError(path, code);
  // The object takes the handle before IndexEntries runs, so when that throws, the destructor
  // still discards the archive.
  std::unique_ptr<ZipArchive> result(new ZipArchive());
  result->archive_ = archive;
  result->sourceName_ = path;
  result->IndexEntries();
  return result;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::string bytes, std::string sourceName) {
  std::unique_ptr<ZipArchive> result(new ZipArchive());
  // The bytes move to their final place before libzip sees them, as the source created below
  // points straight into this buffer. Changing bytes_ while the archive is open would leave libzip
  // with a stale pointer.
  result->bytes_ = std::move(bytes);
  result->sourceName_ = std::move(sourceName);
  if (result->bytes_.empty()) throw FormatException("cannot open zip archive " + result->sourceName_ + ": no bytes");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(result->bytes_.data(), result->bytes_.size(), 0, &error);
  if (!source) {
    // The code is taken out first because the error object is finished before the throw.
    int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    ThrowOpenError(result->sourceName_, code);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and it must not be freed here.
    zip_source_free(source);
    ThrowOpenError(result->sourceName_, code);
  }
  zip_error_fini(&error);
  result->archive_ = archive;
  result->IndexEntries();
  return result;
}

// Runs once per archive, before the caller gets the object. Nothing changes the index afterwards,
// which is why lookups need no lock.
void ZipArchive::IndexEntries() {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) continue;
    std::string entry(name);
    // Checked before folder entries are skipped: "../" is as hostile as "../x".
    if (!IsSafeEntryName(entry))
      throw FormatException("zip archive " + sourceName_ + " holds the unsafe entry name \"" + entry + "\"");
    // A link would point the reader at whatever it names once extracted.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // For Unix entries the upper 16 bits of the attributes hold the file mode. For example
    // 0xA1FF0000 shifts to 0xA1FF, and masking with S_IFMT leaves 0xA000, which is S_IFLNK.
    if (zip_file_get_external_attributes(archive_, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
      throw FormatException("zip archive " + sourceName_ + " holds the symbolic link entry \"" + entry + "\"");
    // back() is valid because IsSafeEntryName has already refused empty names.
    if (entry.back() == '/') continue;
    // A repeated name keeps its first entry, as a lookup by name would.
    if (indexByName_.emplace(entry, static_cast<std::size_t>(i)).second) names_.push_back(std::move(entry));
  }
}

// The body runs before the members are destroyed, so bytes_ still exists while libzip lets go of
// its source. The handle is null when opening failed before it was assigned.
ZipArchive::~ZipArchive() {
  // A read-only archive has nothing to write back; discard also frees the source.
  if (archive_) zip_discard(archive_);
}

bool ZipArchive::Contains(std::string_view name) const {
  return indexByName_.find(std::string(name)) != indexByName_.end();
}

std::optional<std::string> ZipArchive::FindIgnoreCase(std::string_view name) const {
  // An exact match wins even if an entry differing only in case comes earlier; the linear scan is
  // needed only without one.
  if (indexByName_.count(std::string(name))) return std::string(name);
  for (const std::string& entry : names_)
    if (EqualsIgnoreCase(entry, name)) return entry;
  return std::nullopt;
}

std::optional<std::string> ZipArchive::Read(std::string_view name) const {
  auto it = indexByName_.find(std::string(name));
  if (it == indexByName_.end()) return std::nullopt;
  // Held to the end of the function, so it also covers the error texts, which are read from the
  // same shared handle.
  std::lock_guard lock(mutex_);
  auto fail = [&](const std::string& reason) -> FormatException {
    return FormatException("cannot read entry " + std::string(name) + " of zip archive " + sourceName_ + ": " + reason);
  };
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, it->second, 0, &stat) != 0) throw fail(zip_strerror(archive_));
  // A field of stat means something only when its valid bit is set. Without a declared size the
  // limit is enforced by the read loop alone.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxEntryBytes)
    throw fail("entry of " + std::to_string(stat.size) + " bytes is larger than the limit");
  // Dividing the size avoids a division by a zero comp_size and an overflowing product. For
  // 2097152 bytes, 2097152 / 200 gives 10485, so a stored size of 10485 passes and 10484 is
  // refused.
  if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) && stat.size > kRatioCheckBytes &&
      stat.size / kMaxRatio > stat.comp_size)
    throw fail("entry inflates from " + std::to_string(stat.comp_size) + " to " + std::to_string(stat.size) +
               " bytes, beyond the ratio limit of " + std::to_string(kMaxRatio));
  // From here each exit has to close the file by hand, and its error text must be copied before
  // that close.
  zip_file_t* file = zip_fopen_index(archive_, it->second, 0);
  if (!file) throw fail(zip_strerror(archive_));
  // Grow by chunks instead of trusting the header's size for one allocation.
  std::string data;
  char chunk[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      std::string reason = zip_file_strerror(file);
      zip_fclose(file);
      throw fail(reason);
    }
    if (n == 0) break;
    // Both limits are tested before the chunk is appended, so data never grows past them.
    if ((stat.valid & ZIP_STAT_SIZE) && data.size() + static_cast<std::size_t>(n) > stat.size) {
      zip_fclose(file);
      throw fail("inflates beyond the " + std::to_string(stat.size) + " bytes its header declares");
    }
    if (data.size() + static_cast<std::size_t>(n) > kMaxEntryBytes) {
      zip_fclose(file);
      throw fail("entry is larger than the limit");
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
  // Closing can report an error too, as a returned code and not through the archive, hence
  // ZipErrorText.
  int closeCode = zip_fclose(file);
  if (closeCode != 0) throw fail(ZipErrorText(closeCode));
  // Catches a stream that ended early; one that ran too long was stopped inside the loop.
  if ((stat.valid & ZIP_STAT_SIZE) && data.size() != stat.size)
    throw fail("expected " + std::to_string(stat.size) + " bytes, got " + std::to_string(data.size()));
  return data;
}

std::string ZipArchive::Write(const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) throw ArgumentException("cannot write a zip archive without entries");
  zip_error_t error;
  zip_error_init(&error);
  // With no initial data the buffer source starts empty and grows as libzip writes to it.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw IOException("cannot create a zip archive in memory: " + reason);
  }
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(buffer);
    throw IOException("cannot create a zip archive in memory: " + reason);
  }
  zip_error_fini(&error);
  // The buffer must outlive zip_close, which writes the archive into it.
  zip_source_keep(buffer);
  // Discarding drops the archive's reference to the buffer and the free drops the one kept above.
  // Callers build the exception as an argument, so zip_strerror is read before the archive goes
  // away. The generic parameter keeps the thrown type.
  auto abandon = [&](auto&& exception) {
    zip_discard(archive);
    zip_source_free(buffer);
    throw exception;
  };
  for (const auto& [name, bytes] : entries) {
    // Folder names are an error here, although IndexEntries merely skips them when reading.
    if (!IsSafeEntryName(name) || name.back() == '/')
      abandon(ArgumentException("unsafe zip entry name \"" + name + "\""));
    // The lookup also sees entries added earlier in this loop, which is how repeats within the
    // input are found.
    if (zip_name_locate(archive, name.c_str(), 0) >= 0) abandon(ArgumentException("repeated zip entry name " + name));
    // The source refers to the caller's bytes without copying them. They are read only in
    // zip_close, so entries must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) abandon(IOException("cannot add zip entry " + name + ": " + zip_strerror(archive)));
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // libzip takes over the source only when the add succeeds.
      zip_source_free(source);
      abandon(ArgumentException("cannot add zip entry " + name + ": " + zip_strerror(archive)));
    }
    // 1980-01-01 00:00, the earliest DOS time: no dependence on clock or time zone.
    zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, (1 << 5) | 1, 0);
  }
  // Compression and writing happen here. A failed close leaves the archive open, so it still has
  // to be discarded.
  if (zip_close(archive) != 0) {
    std::string reason = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    throw IOException("cannot write a zip archive in memory: " + reason);
  }
  std::string result;
  if (zip_source_open(buffer) != 0) {
    zip_source_free(buffer);
    throw IOException("cannot read back the zip archive written in memory");
  }
  char chunk[64 * 1024];
  // Declared outside the loop so that, after the buffer is released, a read error (negative) can
  // be told from the normal end (zero).
  zip_int64_t n;
  while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) result.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (n < 0) throw IOException("cannot read back the zip archive written in memory");
  return result;
}

}  // namespace engine
