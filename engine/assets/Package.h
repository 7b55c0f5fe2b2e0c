#pragma once
// The application package: a zip laid out like a phone app package (packaged
// assets under "assets/"), or a folder with the same layout during development.
//
// Address forms read here:
//   jar:file://PKG!/assets/REL   an entry of the package PKG
//   PKG!assets/REL               the same, as native loaders write it
//   file:///PATH                 a file (percent escapes decoded)
//   PATH                         a plain file path
//   http://..., https://...      a remote address, recognised and handed back
//                                as such: web requests fetch those, not files
// PKG and PATH are local paths (absolute when they begin with '/'); PKG may be
// a zip or a folder. Entry paths that could leave the package are refused.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ZipArchive;

class Package {
 public:
  // Opens a package zip or folder; IOException naming the path when it
  // cannot be opened, FormatException when it is not a sound zip.
  static std::shared_ptr<Package> Open(const std::string& path);

  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  const std::string& path() const { return path_; }
  bool isFolder() const { return archive_ == nullptr; }
  // "jar:file://PKG!/assets": the packaged-assets root that addresses are built on.
  std::string assetsAddress() const;

  // Entries by path inside the package ("assets/boot"); nullopt when absent.
  std::optional<std::string> ReadEntry(std::string_view entry) const;
  // Packaged assets by path relative to "assets/".
  std::optional<std::string> ReadAsset(std::string_view relativePath) const;
  // Paths relative to "assets/" of every packaged asset, sorted.
  std::vector<std::string> ListAssets() const;

  // Where an address leads.
  struct Location {
    enum class Kind { File, PackageEntry, Remote };
    Kind kind = Kind::File;
    std::string file;   // File: the file; PackageEntry: the package; Remote: the url unchanged
    std::string entry;  // PackageEntry: the entry inside the package ("assets/boot")
  };
  // Throws IOException naming the address for unknown schemes, bad escapes
  // and entry paths that leave the package.
  static Location Resolve(std::string_view address);
  // The bytes at a local address; IOException naming the address when it is
  // bad, remote or nothing is there.
  static std::string ReadBytes(std::string_view address);
  // Whether a local address leads to a file or package entry. False for bad
  // and remote addresses: only web requests can tell about those.
  static bool Exists(std::string_view address);
  static bool IsWebAddress(std::string_view address);

  // Entries of a folder package served from memory instead of its files, for
  // the development loop that packs script folders on the fly. Read by every
  // Package opened on the same folder, and by the address readers above.
  static void SetEntryOverride(const std::string& packagePath, const std::string& entry, std::string bytes);
  static void ClearEntryOverrides(const std::string& packagePath);

 private:
  Package(std::string path, std::unique_ptr<ZipArchive> archive);
  const std::string* Override(std::string_view entry) const;
  std::string path_;
  std::unique_ptr<ZipArchive> archive_;  // null for a folder
};

}  // namespace engine
