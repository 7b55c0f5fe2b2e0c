#include "engine/assets/BundleCache.h"

#include <openssl/evp.h>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Ed25519.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

std::string Describe(std::string_view url, int64_t version) {
  return std::string(url) + " version " + std::to_string(version);
}

}  // namespace

BundleCache::BundleCache(Settings settings) : root_(std::move(settings.root)) {
  if (root_.empty()) throw ArgumentException("the bundle cache needs a root folder");
  if (!settings.publicKey.empty()) publicKey_ = Ed25519::ParsePublicKey(settings.publicKey);
}

std::string BundleCache::RootFor(std::string_view persistentDataPath) {
  return fs::JoinPath(persistentDataPath, "bundles");
}

std::string BundleCache::Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw InvalidOperationException("cannot compute a SHA-256 digest");
  return Ed25519::ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string BundleCache::BundlePath(std::string_view url, int64_t version) const {
  return fs::JoinPath(root_, Sha256Hex(url) + "_" + std::to_string(version) + ".bundle");
}

std::string BundleCache::SignaturePath(std::string_view url, int64_t version) const {
  return BundlePath(url, version) + ".sig";
}

bool BundleCache::IsVersionCached(std::string_view url, int64_t version) const {
  return fs::Exists(BundlePath(url, version)) && fs::Exists(SignaturePath(url, version));
}

bool BundleCache::Put(std::string_view url, int64_t version, std::string_view bytes, std::string_view signature) {
  // Checked before writing, so a bad download never displaces a good entry.
  if (publicKey_.empty() || !Ed25519::Verify(publicKey_, bytes, signature)) {
    Log::Warning(
        "bundle cache: " + Describe(url, version) +
        (publicKey_.empty() ? " not stored: no publisher key is set" : " not stored: its signature does not verify"));
    return false;
  }
  // Bundle first: between the two renames an old signature meets the new
  // bundle, which fails the check instead of running.
  fs::WriteFileAtomic(BundlePath(url, version), bytes);
  fs::WriteFileAtomic(SignaturePath(url, version), signature);
  return true;
}

std::optional<std::string> BundleCache::Get(std::string_view url, int64_t version) const {
  std::optional<std::string> bytes = fs::ReadFile(BundlePath(url, version));
  if (!bytes) return std::nullopt;
  std::optional<std::string> signature = fs::ReadFile(SignaturePath(url, version));
  if (!signature) {
    Log::Error("bundle cache: " + Describe(url, version) + " has no signature; not used");
    return std::nullopt;
  }
  if (publicKey_.empty()) {
    Log::Error("bundle cache: " + Describe(url, version) + " not used: no publisher key is set");
    return std::nullopt;
  }
  if (!Ed25519::Verify(publicKey_, *bytes, *signature)) {
    Log::Error("bundle cache: the signature of " + Describe(url, version) + " does not verify; not used");
    return std::nullopt;
  }
  return bytes;
}

std::shared_ptr<AssetBundle> BundleCache::LoadBundle(std::string_view url, int64_t version) const {
  std::optional<std::string> bytes = Get(url, version);
  if (!bytes) return nullptr;
  try {
    return AssetBundle::LoadFromMemory(std::move(*bytes), std::string(url));
  } catch (const EngineError& e) {
    Log::Error(std::string("bundle cache: ") + e.what());
    return nullptr;
  }
}

bool BundleCache::Remove(std::string_view url, int64_t version) {
  bool removed = fs::Remove(SignaturePath(url, version));
  return fs::Remove(BundlePath(url, version)) || removed;
}

}  // namespace engine
