#pragma once
// The versioned bundle cache: (url, version) -> a bundle file and its detached
// Ed25519 signature, under a root folder (the persistent data path +
// "/bundles"). Entries are named by the SHA-256 of the url in hex and the
// version: "<sha256>_<version>.bundle" and "<sha256>_<version>.bundle.sig".
//
// A cached bundle is handed out only after its signature verifies with the
// publisher's public key, so a file changed on the device never runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class AssetBundle;

class BundleCache {
 public:
  struct Settings {
    std::string root;
    // The publisher's Ed25519 public key: raw 32 bytes, hex text or PEM (see
    // Ed25519.h). A deployment setting; when empty nothing is handed out.
    std::string publicKey;
  };

  // ArgumentException for an empty root, FormatException for a bad key.
  explicit BundleCache(Settings settings);

  static std::string RootFor(std::string_view persistentDataPath);
  const std::string& root() const { return root_; }

  // Where the entry's files live. Reading them directly skips the check: use Get.
  std::string BundlePath(std::string_view url, int64_t version) const;
  std::string SignaturePath(std::string_view url, int64_t version) const;

  // Both files are present; says nothing about the signature.
  bool IsVersionCached(std::string_view url, int64_t version) const;

  // Stores the bundle and its 64-byte signature, each file written atomically.
  // A signature that does not verify stores nothing: logged as a warning,
  // returns false. IOException when the files cannot be written.
  bool Put(std::string_view url, int64_t version, std::string_view bytes, std::string_view signature);

  // The bundle's bytes once its signature verifies; nullopt when it is not
  // cached or fails the check (the failure is logged as an error with the url).
  std::optional<std::string> Get(std::string_view url, int64_t version) const;
  // Get, opened as a bundle named by the url; null (and an error in the log)
  // when it is missing, fails the check or is no sound bundle.
  std::shared_ptr<AssetBundle> LoadBundle(std::string_view url, int64_t version) const;

  // Deletes the entry's files; false when there were none.
  bool Remove(std::string_view url, int64_t version);

  static std::string Sha256Hex(std::string_view bytes);

 private:
  std::string root_;
  std::string publicKey_;  // raw 32 bytes, or empty
};

}  // namespace engine
