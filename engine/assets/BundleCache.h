#pragma once
// The versioned bundle cache: (url, version) -> one entry file under a root
// folder (the persistent data path + "/bundles") holding the bundle and its
// signature file together, so a write cut short keeps the old pair or the
// new one. Entries are named "<sha256(url) hex>_<version>.bundle".
//
// The publisher signs a manifest of what the bundle claims to be (url,
// version, SHA-256 of the bytes), not the bytes alone: a signed version 2
// stored as version 3, or signed bytes served for another url, are refused.
// Older versions than the highest one verified for a url are refused from
// then on ("rollback"). That highest version comes from signed data only: the
// signature file of the highest version, kept in "<sha256>.highest", and the
// signatures of the url's entries, so deleting or spoiling ".highest" does not
// let an older version back in.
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

  // The signature file published beside a bundle (url + ".sig"):
  //   reelwick-bundle-signature 1
  //   url <url>
  //   version <version>
  //   sha256 <hex digest of the bundle bytes>
  //   signature <hex Ed25519 signature of the lines above, newlines included>
  struct Manifest {
    std::string url;
    int64_t version = 0;
    std::string sha256;
  };
  static std::string SignManifest(std::string_view privateKey, const Manifest& manifest);
  static Manifest ManifestOf(std::string_view url, int64_t version, std::string_view bytes);
  // Empty when signatureFile is a signature of (url, version, bytes) by publicKey; otherwise why not.
  static std::string CheckSignature(std::string_view publicKey, std::string_view url, int64_t version,
                                    std::string_view bytes, std::string_view signatureFile);
  // The manifest a signature file claims, without checking it; nullopt when malformed.
  static std::optional<Manifest> ReadManifest(std::string_view signatureFile);

  // ArgumentException for an empty root, FormatException for a bad key.
  explicit BundleCache(Settings settings);

  static std::string RootFor(std::string_view persistentDataPath);
  const std::string& root() const { return root_; }

  // The entry file. Reading it directly skips the check: use Get.
  std::string BundlePath(std::string_view url, int64_t version) const;
  // The entry file's bytes for a signature file and a bundle (for tools and tests).
  static std::string PackEntry(std::string_view signatureFile, std::string_view bytes);

  // The entry is present; says nothing about the signature.
  bool IsVersionCached(std::string_view url, int64_t version) const;

  // Stores the bundle with its signature file in one atomic write. A
  // signature that does not verify, or a version older than one already
  // verified, stores nothing: logged as a warning, returns false.
  // IOException when the entry cannot be written. When refused, *why (if
  // given) says why ("rollback: ...", "its signature does not verify", ...).
  bool Put(std::string_view url, int64_t version, std::string_view bytes, std::string_view signatureFile,
           std::string* why = nullptr);

  // The bundle's bytes once its signature verifies for this url and version,
  // and no newer version was verified before; nullopt otherwise (logged as
  // an error with the url).
  std::optional<std::string> Get(std::string_view url, int64_t version) const;
  // Get, opened as a bundle named by the url; null (and an error in the log)
  // when it is missing, fails the check or is no sound bundle.
  std::shared_ptr<AssetBundle> LoadBundle(std::string_view url, int64_t version) const;

  // The highest version of url whose signature verifies, or -1.
  int64_t HighestVerified(std::string_view url) const;

  // Deletes the entry; false when there was none.
  bool Remove(std::string_view url, int64_t version);

  static std::string Sha256Hex(std::string_view bytes);

 private:
  std::string HighestPath(std::string_view url) const;
  void Remember(std::string_view url, int64_t version, std::string_view signatureFile) const;

  std::string root_;
  std::string publicKey_;  // raw 32 bytes, or empty
};

}  // namespace engine
