#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

// The PEM that `openssl genpkey`/`openssl pkey -pubout` would write for a raw key.
std::string PemOf(const std::string& hexKey, bool isPrivate) {
  std::string raw = Ed25519::ParsePublicKey(hexKey);  // same hex form for both kinds
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  EVP_PKEY* key = isPrivate ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes, raw.size())
                            : EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, raw.size());
  BIO* bio = BIO_new(BIO_s_mem());
  if (isPrivate)
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

TEST(Ed25519Test, SignsAndVerifiesInEveryKeyForm) {
  Ed25519::KeyPair pair = Ed25519::Generate();
  EXPECT_EQ(pair.privateKey.size(), 64u);
  EXPECT_EQ(pair.publicKey.size(), 64u);
  EXPECT_EQ(Ed25519::PublicKeyOf(pair.privateKey), pair.publicKey);

  const std::string message("bundle bytes \0\xff", 15), other = Ed25519::Generate().publicKey;
  std::string signature = Ed25519::Sign(pair.privateKey, message);
  ASSERT_EQ(signature.size(), Ed25519::kSignatureBytes);
  EXPECT_EQ(Ed25519::Sign(PemOf(pair.privateKey, true), message), signature);  // Ed25519 is deterministic

  std::string upper = pair.publicKey;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& key :
       {pair.publicKey, " " + upper + "\n", PemOf(pair.publicKey, false), Ed25519::ParsePublicKey(pair.publicKey)})
    EXPECT_TRUE(Ed25519::Verify(key, message, signature)) << key;

  std::string tampered = message;
  tampered[0] ^= 1;
  std::string badSignature = signature;
  badSignature[10] ^= 1;
  EXPECT_FALSE(Ed25519::Verify(pair.publicKey, tampered, signature));
  EXPECT_FALSE(Ed25519::Verify(pair.publicKey, message, badSignature));
  EXPECT_FALSE(Ed25519::Verify(pair.publicKey, message, signature.substr(1)));
  EXPECT_FALSE(Ed25519::Verify(other, message, signature));

  for (const std::string& bad : {std::string(""), pair.publicKey.substr(1), pair.publicKey.substr(0, 32),
                                 "zz" + pair.publicKey.substr(2), std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n")})
    EXPECT_THROW(Ed25519::Verify(bad, message, signature), FormatException) << bad;
}

class BundleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::MakeTempDirectory("bundle_cache_test_");
    keys_ = Ed25519::Generate();
    bundle_ = ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", "ABCD"}});
    signature_ = Ed25519::Sign(keys_.privateKey, bundle_);
  }
  void TearDown() override { fs::Remove(data_); }

  BundleCache MakeCache(std::string publicKey) { return BundleCache({BundleCache::RootFor(data_), publicKey}); }

  std::vector<std::string> FilesInRoot() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(BundleCache::RootFor(data_)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string data_, bundle_, signature_;
  Ed25519::KeyPair keys_;
  const std::string url_ = "https://cdn.example.com/android/boot";
};

TEST_F(BundleCacheTest, HandsOutAVerifiedBundle) {
  BundleCache cache = MakeCache(keys_.publicKey);
  EXPECT_FALSE(cache.IsVersionCached(url_, 3));
  EXPECT_FALSE(cache.Get(url_, 3));
  ASSERT_TRUE(cache.Put(url_, 3, bundle_, signature_));
  EXPECT_TRUE(cache.IsVersionCached(url_, 3));
  EXPECT_FALSE(cache.IsVersionCached(url_, 4));
  EXPECT_FALSE(cache.IsVersionCached(url_ + "x", 3));
  EXPECT_EQ(cache.Get(url_, 3), bundle_);

  // The same files serve a cache made later with the key in PEM form.
  auto bundle = MakeCache(PemOf(keys_.publicKey, false)).LoadBundle(url_, 3);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->source(), url_);
  EXPECT_EQ(bundle->LoadTextAsset("Assets/Boot/Boot.lua.txt")->text, "ABCD");

  // Named by the url's SHA-256 and the version; written atomically, so no temporary file stays.
  std::string sha = BundleCache::Sha256Hex(url_);
  EXPECT_EQ(BundleCache::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(cache.BundlePath(url_, 3), fs::JoinPath(BundleCache::RootFor(data_), sha + "_3.bundle"));
  ASSERT_TRUE(cache.Put(url_, 4, bundle_, signature_));
  EXPECT_EQ(FilesInRoot(), (std::vector<std::string>{sha + "_3.bundle", sha + "_3.bundle.sig", sha + "_4.bundle",
                                                     sha + "_4.bundle.sig"}));
  EXPECT_TRUE(cache.Remove(url_, 4));
  EXPECT_FALSE(cache.IsVersionCached(url_, 4));
  EXPECT_FALSE(cache.Remove(url_, 4));
}

TEST_F(BundleCacheTest, RefusesTamperedEntriesAndLogsTheUrl) {
  BundleCache cache = MakeCache(keys_.publicKey);
  struct Case {
    const char* what;
    bool bundle;  // tamper the bundle, else the signature
    int version;
  };
  for (const Case& c : {Case{"bundle", true, 1}, Case{"signature", false, 2}}) {
    ASSERT_TRUE(cache.Put(url_, c.version, bundle_, signature_));
    std::string path = c.bundle ? cache.BundlePath(url_, c.version) : cache.SignaturePath(url_, c.version);
    std::string bytes = *fs::ReadFile(path);
    bytes[bytes.size() / 2] ^= 0x01;
    fs::WriteFileAtomic(path, bytes);

    ScopedLogCapture log;
    EXPECT_FALSE(cache.Get(url_, c.version)) << c.what;
    EXPECT_EQ(cache.LoadBundle(url_, c.version), nullptr) << c.what;
    EXPECT_TRUE(log->contains(url_, LogLevel::Error)) << c.what;
    EXPECT_TRUE(cache.IsVersionCached(url_, c.version));  // reported, kept, never handed out
  }

  // A missing signature, another publisher's key, or no key at all: nothing is handed out.
  ASSERT_TRUE(cache.Put(url_, 5, bundle_, signature_));
  {
    ScopedLogCapture log;
    EXPECT_FALSE(MakeCache(Ed25519::Generate().publicKey).Get(url_, 5));
    EXPECT_FALSE(MakeCache("").Get(url_, 5));
    EXPECT_EQ(log->count(LogLevel::Error), 2u);
  }
  fs::Remove(cache.SignaturePath(url_, 5));
  ScopedLogCapture log;
  EXPECT_FALSE(cache.Get(url_, 5));
  EXPECT_TRUE(log->contains(url_, LogLevel::Error));
}

TEST_F(BundleCacheTest, PutStoresNothingForABadSignature) {
  BundleCache cache = MakeCache(keys_.publicKey);
  ScopedLogCapture log;
  std::string other = Ed25519::Sign(Ed25519::Generate().privateKey, bundle_);
  EXPECT_FALSE(cache.Put(url_, 1, bundle_, other));
  EXPECT_FALSE(cache.Put(url_, 1, bundle_, ""));
  EXPECT_FALSE(MakeCache("").Put(url_, 1, bundle_, signature_));
  EXPECT_TRUE(log->contains(url_, LogLevel::Warning));
  EXPECT_FALSE(fs::Exists(cache.BundlePath(url_, 1)));
  EXPECT_FALSE(fs::Exists(cache.SignaturePath(url_, 1)));

  // A good entry is not displaced by a bad download of the same version.
  ASSERT_TRUE(cache.Put(url_, 1, bundle_, signature_));
  EXPECT_FALSE(cache.Put(url_, 1, "evil", signature_));
  EXPECT_EQ(cache.Get(url_, 1), bundle_);
}

TEST_F(BundleCacheTest, RefusesBadSettings) {
  EXPECT_THROW(BundleCache({"", keys_.publicKey}), ArgumentException);
  EXPECT_THROW(MakeCache("not a key"), FormatException);
}

}  // namespace
}  // namespace engine
