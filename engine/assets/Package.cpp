/*
 * Turns an address into bytes, whether it names a plain file, an entry of a zip or an entry of a
 * folder laid out like one. Resolve classifies the address from its text and a few existence
 * checks; ReadBytes and Exists act on the Location it returns and open a Package when there is an
 * entry to look up. A null archive_ marks a folder package, and the reading methods branch on it.
 * Folder packages also consult a process-wide table of entries held in memory, which takes
 * precedence over the files on disk.
 */
#include "engine/assets/Package.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"

namespace engine {

namespace {

constexpr std::string_view kAssetsFolder = "assets/";

// Lower-cases text but not prefix, so the prefix must be given in lower case: "JAR:" as text
// matches the prefix "jar:", but not the other way round.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Marked noreturn so that callers can go on after a failed check without a return of their own.
[[noreturn]] void Refuse(std::string_view address, const std::string& reason) {
  throw IOException("cannot read " + std::string(address) + ": " + reason);
}

std::string PercentDecode(std::string_view text, std::string_view address) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape cut off by the end of the text counts as a bad digit, so "abc%4" is refused at
    // position 3.
    int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) Refuse(address, "bad percent escape at position " + std::to_string(i));
    out += static_cast<char>(high * 16 + low);
    // The loop's own ++i steps past the percent sign, so 2 is added and not 3. "%41" gives 4 * 16
    // + 1 = 65, the letter A.
    i += 2;
  }
  return out;
}

// "file://localhost/x" and "file:///x" both name /x.
std::string_view StripFileHost(std::string_view rest) {
  // Removes the 9 characters of "localhost" and leaves the slash, so the path stays absolute.
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
  return rest;
}

// PKG!/assets/boot has a slash after the '!', while entry names are relative, so leading slashes
// are dropped before the name is checked.
std::string CheckedEntry(std::string_view entry, std::string_view address) {
  while (!entry.empty() && entry.front() == '/') entry.remove_prefix(1);
  if (entry.empty()) Refuse(address, "no entry path after '!'");
  if (!IsSafeEntryName(entry)) Refuse(address, "entry path leaves the package");
  return std::string(entry);
}

// Splits "PKG!ENTRY" at the first '!' whose left side is an existing file or
// folder; a path that merely contains '!' stays a plain path.
Package::Location SplitPackagePath(const std::string& path, std::string_view address, bool requirePackage) {
  std::size_t bang = path.find('!');
  if (bang != std::string::npos) {
    // The split is made when the left side exists, when the caller demands a package, or when the
    // whole path does not exist either; in that last case opening the package reports the problem.
    // If a!b.txt exists and a does not, a plain address stays a file path.
    std::string package = path.substr(0, bang);
    if (fs::Exists(package) || requirePackage || !fs::Exists(path))
      return {Package::Location::Kind::PackageEntry, package,
              CheckedEntry(std::string_view(path).substr(bang + 1), address)};
  } else if (requirePackage) {
    Refuse(address, "a jar address needs '!' between package and entry");
  }
  return {Package::Location::Kind::File, path, ""};
}

// Folder path (canonical) -> entry -> bytes. Main thread only, like every package read.
std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>& Overrides() {
  // The transparent std::less<> lets Override look up a string_view without building a string.
  static std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> overrides;
  return overrides;
}

// Gives two spellings of one existing folder, such as game and ./game, the same key.
// weakly_canonical also accepts a path that does not exist yet; if it fails, the path as given is
// the key.
std::string OverrideKey(const std::string& path) {
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).generic_string();
  return ec ? path : key;
}

}  // namespace

void Package::SetEntryOverride(const std::string& packagePath, const std::string& entry, std::string bytes) {
  Overrides()[OverrideKey(packagePath)][entry] = std::move(bytes);
}

void Package::ClearEntryOverrides(const std::string& packagePath) { Overrides().erase(OverrideKey(packagePath)); }

// The pointer leads into the shared table, so it must not be kept across a change to the
// overrides. The test for an empty table comes first to spare ordinary reads the disk access that
// OverrideKey needs.
const std::string* Package::Override(std::string_view entry) const {
  if (archive_ || Overrides().empty()) return nullptr;
  auto folder = Overrides().find(OverrideKey(path_));
  if (folder == Overrides().end()) return nullptr;
  auto it = folder->second.find(entry);
  return it == folder->second.end() ? nullptr : &it->second;
}

Package::Package(std::string path, std::unique_ptr<ZipArchive> archive)
    : path_(std::move(path)), archive_(std::move(archive)) {}
// Defined here, where ZipArchive is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Package::~Package() = default;

std::shared_ptr<Package> Package::Open(const std::string& path) {
  // The constructor is private, so make_shared could not call it. The null archive is what makes
  // this a folder package.
  if (fs::IsDirectory(path)) return std::shared_ptr<Package>(new Package(path, nullptr));
  if (!fs::Exists(path)) throw IOException("cannot open package " + path + ": no such file or folder");
  return std::shared_ptr<Package>(new Package(path, ZipArchive::OpenFile(path)));
}

std::string Package::assetsAddress() const { return "jar:file://" + path_ + "!/assets"; }

std::optional<std::string> Package::ReadEntry(std::string_view entry) const {
  if (archive_) return archive_->Read(entry);
  // Looked up before the disk, so an entry can be served that has no file at all.
  if (const std::string* bytes = Override(entry)) return *bytes;
  if (!IsSafeEntryName(entry))
    throw ArgumentException("entry path " + std::string(entry) + " leaves the package " + path_);
  std::string file = fs::JoinPath(path_, entry);
  // The name check sees only the text of the entry; a link inside the folder can still point
  // elsewhere, so the resolved location is compared too.
  if (fs::Exists(file) && !fs::ResolvesWithin(path_, file))
    throw ArgumentException("entry path " + std::string(entry) + " leaves the package " + path_ +
                            " through a symbolic link");
  if (fs::IsDirectory(file)) return std::nullopt;
  return fs::ReadFile(file);
}

std::optional<std::string> Package::ReadAsset(std::string_view relativePath) const {
  return ReadEntry(std::string(kAssetsFolder) + std::string(relativePath));
}

std::vector<std::string> Package::ListAssets() const {
  std::vector<std::string> result;
  if (archive_) {
    // The size test leaves out an entry that is just "assets/", whose relative path would be
    // empty.
    for (const std::string& name : archive_->names())
      if (name.size() > kAssetsFolder.size() && name.starts_with(kAssetsFolder))
        result.push_back(name.substr(kAssetsFolder.size()));
  } else {
    namespace stdfs = std::filesystem;
    stdfs::path root = stdfs::path(path_) / "assets";
    std::error_code ec;
    // Without an assets folder the iterator sets ec and the loop does not run, so only overrides
    // can be listed.
    for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && fs::ResolvesWithin(path_, it->path().string()))
        result.push_back(it->path().lexically_relative(root).generic_string());
    if (auto folder = Overrides().find(OverrideKey(path_)); folder != Overrides().end())
      for (const auto& [entry, bytes] : folder->second)
        if (entry.size() > kAssetsFolder.size() && entry.starts_with(kAssetsFolder))
          result.push_back(entry.substr(kAssetsFolder.size()));
  }
  // Sorting must come first, as unique drops only neighbours; an entry that is both a file and an
  // override would otherwise appear twice.
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

bool Package::IsWebAddress(std::string_view address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

Package::Location Package::Resolve(std::string_view address) {
  if (address.empty()) Refuse(address, "empty address");
  if (IsWebAddress(address)) return {Location::Kind::Remote, std::string(address), ""};
  if (StartsWithNoCase(address, "jar:")) {
    std::string_view rest = address.substr(4);
    if (!StartsWithNoCase(rest, "file://")) Refuse(address, "only jar:file:// addresses are supported");
    // Decoding comes before the split so that the entry check sees the real name: "%2e%2e" is
    // already ".." by then.
    std::string path = PercentDecode(StripFileHost(rest.substr(7)), address);
    return SplitPackagePath(path, address, true);
  }
  if (StartsWithNoCase(address, "file://")) {
    std::string path = PercentDecode(StripFileHost(address.substr(7)), address);
    if (path.empty()) Refuse(address, "no path after file://");
    return SplitPackagePath(path, address, false);
  }
  // Any other "scheme:" is refused rather than taken for a relative path.
  std::size_t colon = address.find(':');
  std::size_t slash = address.find('/');
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
    bool scheme = std::all_of(address.begin(), address.begin() + colon, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
             c == '.';
    });
    if (scheme && address.substr(colon).starts_with("://"))
      Refuse(address, "unsupported address scheme " + std::string(address.substr(0, colon)));
  }
  // A plain path is taken literally: percent signs are not decoded here.
  return SplitPackagePath(std::string(address), address, false);
}

std::string Package::ReadBytes(std::string_view address) {
  Location location = Resolve(address);
  if (location.kind == Location::Kind::Remote) Refuse(address, "a web address is fetched by a web request");
  if (location.kind == Location::Kind::File) {
    if (fs::IsDirectory(location.file)) Refuse(address, "it is a folder");
    std::optional<std::string> bytes = fs::ReadFile(location.file);
    if (!bytes) Refuse(address, "no such file " + location.file);
    return std::move(*bytes);
  }
  std::optional<std::string> bytes;
  // Errors from opening or reading the package speak of its path; rethrowing them through Refuse
  // puts the address in front.
  try {
    bytes = Open(location.file)->ReadEntry(location.entry);
  } catch (const EngineError& e) {
    Refuse(address, e.what());
  }
  if (!bytes) Refuse(address, "no entry " + location.entry + " in package " + location.file);
  return std::move(*bytes);
}

bool Package::Exists(std::string_view address) {
  // An address that does not resolve, or a package that does not open, throws an EngineError below
  // and simply counts as absent.
  try {
    Location location = Resolve(address);
    switch (location.kind) {
      case Location::Kind::Remote:
        return false;
      case Location::Kind::File:
        return fs::Exists(location.file) && !fs::IsDirectory(location.file);
      case Location::Kind::PackageEntry: {
        std::shared_ptr<Package> package = Open(location.file);
        if (package->archive_) return package->archive_->Contains(location.entry);
        if (package->Override(location.entry)) return true;
        std::string file = fs::JoinPath(package->path_, location.entry);
        return fs::Exists(file) && !fs::IsDirectory(file);
      }
    }
  } catch (const EngineError&) {
  }
  return false;
}

}  // namespace engine
