/*
 * Stores signed bundles on disk, one entry file per url and version, and hands their bytes out
 * only after checking them again. Put and Get run the same tests: CheckSignature first, then a
 * comparison with HighestVerified, which works out the newest signed version from the files under
 * the root at each call. Both then call Remember, which keeps the proof of that version apart from
 * the entry. Refusals are logged rather than thrown, and LoadBundle opens what Get returns.
 */
#include "engine/assets/BundleCache.h"

#include <openssl/evp.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Ed25519.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

constexpr std::string_view kSignatureMagic = "reelwick-bundle-signature 1\n";
constexpr std::string_view kEntryMagic = "reelwick-cache-entry 1\n";

std::string Describe(std::string_view url, int64_t version) {
  return std::string(url) + " version " + std::to_string(version);
}

std::string ManifestText(const BundleCache::Manifest& m) {
  return std::string(kSignatureMagic) + "url " + m.url + "\nversion " + std::to_string(m.version) + "\nsha256 " +
         m.sha256 + "\n";
}

bool FromHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return false;
    out.push_back(static_cast<char>(value));
  }
  return true;
}

// Takes "<key> <value>\n" off the front of text.
bool TakeLine(std::string_view& text, std::string_view key, std::string_view& value) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ') return false;
  size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  // With "version 12\n" and the key "version", end is 10 and the value is the 2 characters from
  // position 8; 11 characters are then dropped.
  value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return true;
}

struct SignatureFile {
  BundleCache::Manifest manifest;
  std::string signedText;
  std::string signature;  // raw
};

std::optional<SignatureFile> ParseSignatureFile(std::string_view text) {
  SignatureFile f;
  std::string_view rest = text;
  if (!rest.starts_with(kSignatureMagic)) return std::nullopt;
  rest.remove_prefix(kSignatureMagic.size());
  std::string_view url, version, sha, signature;
  if (!TakeLine(rest, "url", url) || !TakeLine(rest, "version", version) || !TakeLine(rest, "sha256", sha))
    return std::nullopt;
  // The signed text is cut from the input as it stands, not rebuilt from the parsed fields:
  // "version 007" parses as 7, and a rebuilt text would not match what was signed.
  f.signedText = std::string(text.substr(0, text.size() - rest.size()));
  if (!TakeLine(rest, "signature", signature) || !rest.empty()) return std::nullopt;
  auto r = std::from_chars(version.data(), version.data() + version.size(), f.manifest.version);
  if (r.ec != std::errc() || r.ptr != version.data() + version.size()) return std::nullopt;
  // The length of the decoded signature is left to Ed25519::Verify, which returns false for a
  // wrong one.
  if (!FromHex(signature, f.signature)) return std::nullopt;
  f.manifest.url = std::string(url);
  f.manifest.sha256 = std::string(sha);
  return f;
}

// The manifest of a signature file whose signature verifies with publicKey; it
// says nothing about any bytes.
std::optional<BundleCache::Manifest> SignedManifest(std::string_view publicKey, std::string_view signatureFile) {
  // Ed25519::Verify throws on an empty key, so this case has to end here.
  if (publicKey.empty()) return std::nullopt;
  auto f = ParseSignatureFile(signatureFile);
  if (!f || !Ed25519::Verify(publicKey, f->signedText, f->signature)) return std::nullopt;
  return f->manifest;
}

// The first bytes of a file: enough for an entry's signature part.
std::string ReadPrefix(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  // A file shorter than limit makes read fail, yet gcount still tells how many bytes arrived;
  // without the cut the rest would be zero bytes.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Splits an entry file into its signature file and bundle bytes.
bool UnpackEntry(std::string_view entry, std::string_view& signatureFile, std::string_view& bytes) {
  if (!entry.starts_with(kEntryMagic)) return false;
  entry.remove_prefix(kEntryMagic.size());
  size_t newline = entry.find('\n');
  if (newline == std::string_view::npos) return false;
  size_t length = 0;
  auto r = std::from_chars(entry.data(), entry.data() + newline, length);
  if (r.ec != std::errc() || r.ptr != entry.data() + newline) return false;
  entry.remove_prefix(newline + 1);
  // A length beyond the data means the signature part itself was cut off. Both results are views
  // into the caller's buffer, which must outlive them.
  if (length > entry.size()) return false;
  // Only the signature part is needed when the bytes were cut off (a prefix read).
  signatureFile = entry.substr(0, length);
  bytes = entry.substr(length);
  return true;
}

}  // namespace

BundleCache::Manifest BundleCache::ManifestOf(std::string_view url, int64_t version, std::string_view bytes) {
  return Manifest{std::string(url), version, Sha256Hex(bytes)};
}

std::string BundleCache::SignManifest(std::string_view privateKey, const Manifest& manifest) {
  // A line break would add lines to the manifest: the url "a\nversion 9" would be read back as url
  // "a" followed by version 9.
  if (manifest.url.find('\n') != std::string::npos) throw ArgumentException("a bundle url cannot hold a line break");
  std::string text = ManifestText(manifest);
  return text + "signature " + Ed25519::ToHex(Ed25519::Sign(privateKey, text)) + "\n";
}

std::optional<BundleCache::Manifest> BundleCache::ReadManifest(std::string_view signatureFile) {
  auto f = ParseSignatureFile(signatureFile);
  if (!f) return std::nullopt;
  return f->manifest;
}

// The signature is verified before any field is compared, so the later messages speak of signed
// values. Hashing the bytes comes last and is skipped when an earlier check fails. The digests are
// compared as text, so a manifest with uppercase hex digits does not match Sha256Hex.
std::string BundleCache::CheckSignature(std::string_view publicKey, std::string_view url, int64_t version,
                                        std::string_view bytes, std::string_view signatureFile) {
  if (publicKey.empty()) return "no publisher key is set";
  if (signatureFile.empty()) return "its signature is missing";
  auto f = ParseSignatureFile(signatureFile);
  if (!f) return "its signature file is malformed";
  if (!Ed25519::Verify(publicKey, f->signedText, f->signature)) return "its signature does not verify";
  if (f->manifest.url != url) return "its signature is for another url (" + f->manifest.url + ")";
  if (f->manifest.version != version)
    return "its signature is for version " + std::to_string(f->manifest.version);
  if (f->manifest.sha256 != Sha256Hex(bytes)) return "its bytes are not the ones signed";
  return {};
}

BundleCache::BundleCache(Settings settings) : root_(std::move(settings.root)) {
  if (root_.empty()) throw ArgumentException("the bundle cache needs a root folder");
  // An empty key is allowed and leaves publicKey_ empty; CheckSignature then refuses whatever Put
  // and Get pass to it.
  if (!settings.publicKey.empty()) publicKey_ = Ed25519::ParsePublicKey(settings.publicKey);
  // Temporaries of writes cut short (a kill, a power loss) are not kept.
  fs::RemoveTemporaries(root_);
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

std::string BundleCache::HighestPath(std::string_view url) const {
  return fs::JoinPath(root_, Sha256Hex(url) + ".highest");
}

std::string BundleCache::PackEntry(std::string_view signatureFile, std::string_view bytes) {
  std::string entry(kEntryMagic);
  // UnpackEntry cuts by this length instead of searching for an end mark, so the bundle bytes may
  // hold anything.
  entry += std::to_string(signatureFile.size()) + "\n";
  entry += signatureFile;
  entry += bytes;
  return entry;
}

// Only signed data counts: the signature file kept in "<sha>.highest", and
// the signature part of each entry of the url. Junk in either, or a deleted
// ".highest", cannot lower the result while a newer signed entry remains.
int64_t BundleCache::HighestVerified(std::string_view url) const {
  // -1 stands for no signed version, so the rollback tests in Put and Get let version 0 pass on an
  // empty cache.
  int64_t highest = -1;
  auto consider = [&](std::string_view signatureFile, std::optional<int64_t> expected) {
    auto manifest = SignedManifest(publicKey_, signatureFile);
    if (!manifest || manifest->url != url || manifest->version <= highest) return;
    // A signed entry file renamed to another version does not count; ".highest" has no version in
    // its name, so nullopt is passed for it.
    if (expected && *expected != manifest->version) return;
    highest = manifest->version;
  };
  if (std::optional<std::string> text = fs::ReadFile(HighestPath(url))) consider(*text, std::nullopt);
  const std::string prefix = Sha256Hex(url) + "_";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".bundle")) continue;
    // 7 is the length of ".bundle". For version 12 the name has 65 + 2 + 7 = 74 characters, which
    // leaves the 2 digits from position 65.
    std::string_view digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 7);
    int64_t version = -1;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || version <= highest) continue;
    // The limit of 64 KiB keeps the scan from loading whole bundles; an entry whose signature part
    // does not fit is refused by UnpackEntry and passed over.
    const std::string head = ReadPrefix(it->path().string(), 64 * 1024);
    std::string_view signatureFile, bytes;
    if (UnpackEntry(head, signatureFile, bytes)) consider(signatureFile, version);
  }
  return highest;
}

// Called once the signature has been checked. A kept file that does not verify, or is for another
// url, is overwritten.
void BundleCache::Remember(std::string_view url, int64_t version, std::string_view signatureFile) const {
  // ".highest" keeps the proof of the newest version even after its entry is gone.
  if (std::optional<std::string> kept = fs::ReadFile(HighestPath(url))) {
    auto manifest = SignedManifest(publicKey_, *kept);
    if (manifest && manifest->url == url && manifest->version >= version) return;
  }
  // A failed write is only logged, because the entry holds the same signature and HighestVerified
  // reads it there.
  try {
    fs::WriteFileAtomic(HighestPath(url), std::string(signatureFile));
  } catch (const EngineError& e) {
    Log::Warning(std::string("bundle cache: ") + e.what());
  }
}

bool BundleCache::IsVersionCached(std::string_view url, int64_t version) const {
  return fs::Exists(BundlePath(url, version));
}

bool BundleCache::Put(std::string_view url, int64_t version, std::string_view bytes, std::string_view signatureFile,
                      std::string* refusal) {
  // Checked before writing, so a bad download never displaces a good entry.
  std::string why = CheckSignature(publicKey_, url, version, bytes, signatureFile);
  const int64_t highest = HighestVerified(url);
  // The same version may be stored again: with highest 5, version 5 passes and 4 is refused.
  if (why.empty() && version < highest) why = "rollback: version " + std::to_string(highest) + " was verified before";
  if (!why.empty()) {
    Log::Warning("bundle cache: " + Describe(url, version) + " not stored: " + why);
    if (refusal) *refusal = why;
    return false;
  }
  // The entry goes first. If it cannot be written, the exception skips Remember; the other way
  // round, older entries would be refused with no newer one stored.
  fs::WriteFileAtomic(BundlePath(url, version), PackEntry(signatureFile, bytes));
  Remember(url, version, signatureFile);
  return true;
}

std::optional<std::string> BundleCache::Get(std::string_view url, int64_t version) const {
  std::optional<std::string> entry = fs::ReadFile(BundlePath(url, version));
  if (!entry) return std::nullopt;
  std::string_view signatureFile, bytes;
  std::string why;
  if (!UnpackEntry(*entry, signatureFile, bytes)) why = "the entry is damaged";
  // The check runs on each read, so an entry changed on disk after Put is refused.
  if (why.empty()) why = CheckSignature(publicKey_, url, version, bytes, signatureFile);
  if (why.empty()) {
    const int64_t highest = HighestVerified(url);
    if (version < highest) why = "rollback: version " + std::to_string(highest) + " was verified before";
  }
  if (!why.empty()) {
    Log::Error("bundle cache: " + Describe(url, version) + " not used: " + why);
    return std::nullopt;
  }
  // This puts back a deleted ".highest" from the entry's own signature.
  Remember(url, version, signatureFile);
  return std::string(bytes);
}

std::shared_ptr<AssetBundle> BundleCache::LoadBundle(std::string_view url, int64_t version) const {
  std::optional<std::string> bytes = Get(url, version);
  if (!bytes) return nullptr;
  try {
    // The signature proves who published the bytes, not that they are a zip, so opening can still
    // throw.
    return AssetBundle::LoadFromMemory(std::move(*bytes), std::string(url));
  } catch (const EngineError& e) {
    Log::Error(std::string("bundle cache: ") + e.what());
    return nullptr;
  }
}

// The ".highest" file stays behind, so older versions are still refused after the newest entry is
// removed.
bool BundleCache::Remove(std::string_view url, int64_t version) { return fs::Remove(BundlePath(url, version)); }

}  // namespace engine
