/*
 * Signs small bundles with Ed25519 keys and checks that the cache gives back only what was signed
 * for the asked url and version. The first tests pin the signature functions: key forms, known
 * answers and refused keys. The cache tests share a fixture that makes a temporary folder, a key
 * pair, a one-file zip and its signature for version 3. Good data goes in through Put. Bad data is
 * packed with PackEntry and written straight to BundlePath, because Put would turn it away. What
 * comes out of Get or LoadBundle is then compared together with the logged reason.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "support/FolderEntries.h"

namespace engine {
namespace {

// The PEM that `openssl genpkey`/`openssl pkey -pubout` would write for a raw key.
std::string PemOf(const std::string& hexKey, bool isPrivate) {
  std::string raw = Ed25519::ParsePublicKey(hexKey);  // same hex form for both kinds
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  EVP_PKEY* key = isPrivate ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes, raw.size())
                            : EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, raw.size());
  BIO* bio = BIO_new(BIO_s_mem());
  // The null cipher and password arguments write the private key unencrypted, so it can be read
  // back without a passphrase.
  if (isPrivate)
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // The pointer from BIO_get_mem_data refers to memory the BIO owns, so the text is copied before
  // BIO_free releases it.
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

  // The explicit length 15 is 13 characters of text, the zero byte and 0xff. Without it the string
  // would end at the zero byte, and binary messages would go untested.
  const std::string message("bundle bytes \0\xff", 15), other = Ed25519::Generate().publicKey;
  std::string signature = Ed25519::Sign(pair.privateKey, message);
  ASSERT_EQ(signature.size(), Ed25519::kSignatureBytes);
  EXPECT_EQ(Ed25519::Sign(PemOf(pair.privateKey, true), message), signature);  // Ed25519 is deterministic

  std::string upper = pair.publicKey;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Four forms of one key must act alike: lowercase hex, uppercase hex with whitespace around it,
  // PEM, and the raw bytes that ParsePublicKey returns.
  for (const std::string& key :
       {pair.publicKey, " " + upper + "\n", PemOf(pair.publicKey, false), Ed25519::ParsePublicKey(pair.publicKey)})
    EXPECT_TRUE(Ed25519::Verify(key, message, signature)) << key;

  std::string tampered = message;
  // Flipping the lowest bit turns 'b' (0x62) into 'c' (0x63): one bit of difference must be enough
  // to fail.
  tampered[0] ^= 1;
  std::string badSignature = signature;
  badSignature[10] ^= 1;
  EXPECT_FALSE(Ed25519::Verify(pair.publicKey, tampered, signature));
  EXPECT_FALSE(Ed25519::Verify(pair.publicKey, message, badSignature));
  // A signature of 63 bytes is a plain false, not an exception. Exceptions are kept for unreadable
  // keys, as the loop below expects.
  EXPECT_FALSE(Ed25519::Verify(pair.publicKey, message, signature.substr(1)));
  EXPECT_FALSE(Ed25519::Verify(other, message, signature));

  // In turn: no text, an odd 63 digits, half a key, non-hex digits at the right length, and a PEM
  // block with no end line. The half key is 32 characters, as long as a raw key, and must still be
  // refused.
  for (const std::string& bad : {std::string(""), pair.publicKey.substr(1), pair.publicKey.substr(0, 32),
                                 "zz" + pair.publicKey.substr(2), std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n")})
    EXPECT_THROW(Ed25519::Verify(bad, message, signature), FormatException) << bad;
}

// Turns each pair of hex digits into one byte, so "af82" gives the two bytes 0xaf and 0x82. A pair
// that does not start with a hex digit makes std::stoi throw.
std::string FromHex(std::string_view hex) {
  std::string out;
  // Testing i + 1 rather than size() - 1 avoids unsigned wraparound on empty input, which gives an
  // empty string. A last unpaired digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The Ed25519 test vectors of RFC 8032, section 7.1.
TEST(Ed25519Test, Rfc8032KnownAnswers) {
  // All fields are lowercase hex, so the results of PublicKeyOf and ToHex can be compared with
  // them as text.
  struct Vector {
    const char *secret, *publicKey, *message, *signature;
  } const vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4"
       "655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
       "e"
       "b00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28"
       "d"
       "c027beceea1ec40a"},
      {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e"
       "2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17"
       "a"
       "d9bef1177331a704"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.publicKey);
    const std::string message = FromHex(v.message), signature = FromHex(v.signature);
    EXPECT_EQ(Ed25519::PublicKeyOf(v.secret), v.publicKey);
    EXPECT_EQ(Ed25519::ToHex(Ed25519::Sign(v.secret, message)), v.signature);
    EXPECT_TRUE(Ed25519::Verify(v.publicKey, message, signature));
    // One added byte must break each vector, which shows that Verify does not simply accept
    // whatever it is given.
    EXPECT_FALSE(Ed25519::Verify(v.publicKey, message + "x", signature));
  }
}

// Under a key of small order, R of small order with S = 0 "verifies" any
// message: such keys are refused wherever a key is read.
TEST(Ed25519Test, RefusesSmallOrderPublicKeys) {
  // Sixty digits are 30 bytes; with one byte before and one after they make a 32-byte key.
  const std::string ff30(60, 'f');
  // Keys are little-endian, so "ed", the f digits and "7f" spell the field prime 2^255 - 19, which
  // reduces to 0, and "ee" in front gives 1. Comparing bytes with the canonical encodings alone
  // would miss these two.
  const std::string smallOrder[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // the identity
      "ec" + ff30 + "7f",                                                  // order 2
      "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
      "0000000000000000000000000000000000000000000000000000000000000080",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      "ed" + ff30 + "7f",  // non-canonical encodings of y = 0 and y = 1
      "ee" + ff30 + "7f",
  };
  // 128 digits make 64 bytes, the proper signature length, so a refusal cannot be put down to the
  // signature's size.
  const std::string forged = FromHex("01" + std::string(126, '0'));  // R = identity, S = 0
  const std::string data = fs::MakeTempDirectory("small_order_key_");
  for (const std::string& key : smallOrder) {
    SCOPED_TRACE(key);
    EXPECT_THROW(Ed25519::ParsePublicKey(key), FormatException);
    EXPECT_THROW(Ed25519::ParsePublicKey(FromHex(key)), FormatException);
    EXPECT_THROW(Ed25519::Verify(key, "any bundle", forged), FormatException);
    // The root is a usable folder here, so the FormatException has to come from the key. The cache
    // must refuse it on construction, before any bundle is checked.
    EXPECT_THROW(BundleCache({BundleCache::RootFor(data), key}), FormatException);
  }
  EXPECT_THROW(Ed25519::Verify(PemOf(smallOrder[0], false), "any bundle", forged), FormatException);
  fs::Remove(data);
  // An ordinary key next to them still reads.
  EXPECT_NO_THROW(Ed25519::ParsePublicKey("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
}

std::string Corpus(const std::string& name) {
  auto bytes = fs::ReadFile(std::string(REELWICK_SOURCE_DIR) + "/tests/corpus/zip/" + name);
  // EXPECT is used because ASSERT needs a function returning void. A file that cannot be read
  // therefore records a failure, and the caller goes on with an empty string.
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

// Each test gets its own folder and keys, so no entry or recorded version passes from one test to
// the next.
class BundleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::MakeTempDirectory("bundle_cache_test_");
    keys_ = Ed25519::Generate();
    bundle_ = ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", "ABCD"}});
    // This has to come last: Sign reads keys_, and the signature covers the bytes of bundle_.
    signature_ = Sign(bundle_, url_, 3);
  }
  void TearDown() override { fs::Remove(data_); }

  // Signs the manifest made from url, version and bytes, so changing any of the three calls for a
  // new signature. An empty privateKey stands for the fixture's own key; tests pass another one to
  // act as a different publisher.
  std::string Sign(const std::string& bytes, const std::string& url, int64_t version,
                   const std::string& privateKey = "") const {
    return BundleCache::SignManifest(privateKey.empty() ? keys_.privateKey : privateKey,
                                     BundleCache::ManifestOf(url, version, bytes));
  }
  // Every call builds a new cache over the same folder, so a second cache can read what an earlier
  // one stored.
  BundleCache MakeCache(std::string publicKey) { return BundleCache({BundleCache::RootFor(data_), publicKey}); }

  std::vector<std::string> FilesInRoot() const { return testing_support::FolderEntries(BundleCache::RootFor(data_)); }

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
  // Lookups match exactly: neither the next version nor a url one character longer finds the
  // entry.
  EXPECT_FALSE(cache.IsVersionCached(url_, 4));
  EXPECT_FALSE(cache.IsVersionCached(url_ + "x", 3));
  EXPECT_EQ(cache.Get(url_, 3), bundle_);
  EXPECT_EQ(cache.HighestVerified(url_), 3);

  // The same entry serves a cache made later with the key in PEM form.
  auto bundle = MakeCache(PemOf(keys_.publicKey, false)).LoadBundle(url_, 3);
  // The bundle reports the url it was asked for as its source, not the path of the cached file.
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->source(), url_);
  EXPECT_EQ(bundle->LoadTextAsset("Assets/Boot/Boot.lua.txt")->text, "ABCD");

  // One file per entry, named by the url's SHA-256 and the version, beside the highest version seen.
  std::string sha = BundleCache::Sha256Hex(url_);
  // A known digest pins the hash itself. The file name checks below use the same function on both
  // sides and would not notice a wrong one.
  EXPECT_EQ(BundleCache::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(cache.BundlePath(url_, 3), fs::JoinPath(BundleCache::RootFor(data_), sha + "_3.bundle"));
  // The bytes are the same as for version 3, but the version is signed too, so version 4 needs its
  // own signature. Storing it leaves the file of version 3 in place.
  ASSERT_TRUE(cache.Put(url_, 4, bundle_, Sign(bundle_, url_, 4)));
  // The comparison depends on order: '.' sorts before '_', so the ".highest" file comes first.
  EXPECT_EQ(FilesInRoot(), (std::vector<std::string>{sha + ".highest", sha + "_3.bundle", sha + "_4.bundle"}));
  EXPECT_EQ(cache.HighestVerified(url_), 4);
  EXPECT_TRUE(cache.Remove(url_, 4));
  EXPECT_FALSE(cache.IsVersionCached(url_, 4));
  // Remove reports whether there was an entry to delete, so a second call returns false.
  EXPECT_FALSE(cache.Remove(url_, 4));
}

// Every way a cached entry can be wrong; each is refused with the url in the log, never handed out.
TEST_F(BundleCacheTest, TamperMatrix) {
  const std::string otherBundle = ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", "EVIL"}});
  const std::string otherKey = Ed25519::Generate().privateKey;
  // Packs signature and bytes without requiring that they match, which is how the bad pairs below
  // can be built.
  auto entry = [&](const std::string& signature, const std::string& bytes) {
    return BundleCache::PackEntry(signature, bytes);
  };
  std::string flipped = bundle_;
  flipped[flipped.size() / 2] ^= 0x01;
  std::string badSignature = signature_;
  // Swaps one character for a different digit: '0' becomes '1', anything else becomes '0'. The
  // length stays the same, so the case reaches verification instead of failing as a damaged entry.
  badSignature[badSignature.size() - 5] = badSignature[badSignature.size() - 5] == '0' ? '1' : '0';
  const std::string good = entry(signature_, bundle_);
  struct Case {
    const char* name;
    int64_t version;    // the version asked for
    std::string entry;  // what is on disk for it; empty: Put of a good v5 first, then ask
    // Text that must occur in the error log, or in the exception's message when `opens` is set.
    const char* reason;
    bool opens = false;  // verified and opened, but refused when read
  };
  // The reasons tell the checks apart. Cutting 10 bytes off the end shortens the bundle but leaves
  // the header whole, so the bytes no longer match the signed ones; keeping just 30 characters
  // breaks the header itself. The corpus archives are signed with the right key, so they pass the
  // signature check and are refused for their contents.
  const Case cases[] = {
      {"flipped byte in the bundle", 3, entry(signature_, flipped), "not the ones signed"},
      {"flipped byte in the signature", 3, entry(badSignature, bundle_), "does not verify"},
      {"another publisher's key", 3, entry(Sign(bundle_, url_, 3, otherKey), bundle_), "does not verify"},
      {"missing signature", 3, entry("", bundle_), "signature is missing"},
      {"empty signature line", 3, entry(signature_.substr(0, signature_.rfind("signature ")) + "signature \n", bundle_),
       "does not verify"},
      {"truncated entry", 3, good.substr(0, good.size() - 10), "not the ones signed"},
      {"cut inside the header", 3, good.substr(0, 30), "damaged"},
      {"signature of another bundle", 3, entry(Sign(otherBundle, url_, 3), bundle_), "not the ones signed"},
      {"version relabel: signed 2 stored as 3", 3, entry(Sign(bundle_, url_, 2), bundle_), "for version 2"},
      {"another url", 3, entry(Sign(bundle_, url_ + "/other", 3), bundle_), "for another url"},
      {"unsafe entry name", 3, entry(Sign(Corpus("unsafe-entry.zip"), url_, 3), Corpus("unsafe-entry.zip")),
       "unsafe entry name"},
      {"symbolic link entry", 3, entry(Sign(Corpus("symlink-entry.zip"), url_, 3), Corpus("symlink-entry.zip")),
       "symbolic link"},
      {"inflation bomb", 3, entry(Sign(Corpus("bomb.zip"), url_, 3), Corpus("bomb.zip")), "ratio limit", true},
      {"rollback below a verified version", 3, "", "version 5 was verified before"},
  };
  for (const Case& c : cases) {
    // Empties the root before the cache is built, so that neither an entry nor a recorded highest
    // version from the previous case affects this one.
    fs::Remove(BundleCache::RootFor(data_));
    BundleCache cache = MakeCache(keys_.publicKey);
    if (c.entry.empty()) {
      // Version 3 is properly signed and stored, then 5 is stored and read. Asking for 3
      // afterwards can fail only because 3 is below 5.
      ASSERT_TRUE(cache.Put(url_, 3, bundle_, signature_)) << c.name;
      ASSERT_TRUE(cache.Put(url_, 5, bundle_, Sign(bundle_, url_, 5))) << c.name;
      ASSERT_TRUE(cache.Get(url_, 5)) << c.name;
    } else {
      // Writes to the very path the cache reads from, going round the checks in Put.
      fs::WriteFileAtomic(cache.BundlePath(url_, c.version), c.entry);
    }
    // Capture starts after the setup, so the messages examined below come from LoadBundle alone.
    ScopedLogCapture log;
    std::shared_ptr<AssetBundle> bundle = cache.LoadBundle(url_, c.version);
    if (c.opens) {
      ASSERT_TRUE(bundle) << c.name;
      // The archive opens, and the limit applies when the entry is inflated. The first call proves
      // that it throws; the second is there to read the message, and on its own would pass
      // silently if nothing were thrown.
      EXPECT_THROW(bundle->LoadTextAsset("Assets/big.txt"), FormatException) << c.name;
      try {
        bundle->LoadTextAsset("Assets/big.txt");
      } catch (const FormatException& e) {
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
      }
      continue;
    }
    EXPECT_EQ(bundle, nullptr) << c.name;
    EXPECT_TRUE(log->contains(url_, LogLevel::Error)) << c.name;
    EXPECT_TRUE(log->contains(c.reason, LogLevel::Error)) << c.name;
    // IsVersionCached speaks for presence, not validity, so a true result does not promise that
    // Get or LoadBundle will succeed.
    EXPECT_TRUE(cache.IsVersionCached(url_, c.version)) << c.name;  // reported, kept, never handed out
  }
}

TEST_F(BundleCacheTest, PutStoresNothingItWouldRefuse) {
  BundleCache cache = MakeCache(keys_.publicKey);
  ScopedLogCapture log;
  EXPECT_FALSE(cache.Put(url_, 3, bundle_, Sign(bundle_, url_, 3, Ed25519::Generate().privateKey)));
  EXPECT_FALSE(cache.Put(url_, 3, bundle_, ""));
  EXPECT_FALSE(cache.Put(url_, 4, bundle_, signature_));        // signed for 3
  EXPECT_FALSE(cache.Put(url_ + "x", 3, bundle_, signature_));  // signed for url_
  EXPECT_FALSE(MakeCache("").Put(url_, 3, bundle_, signature_));
  // A refused Put is logged as a warning, whereas a refused read of a stored entry is logged as an
  // error.
  EXPECT_TRUE(log->contains(url_, LogLevel::Warning));
  EXPECT_FALSE(fs::Exists(cache.BundlePath(url_, 3)));

  // A good entry is not displaced by a bad download of the same version, and no older version comes in.
  ASSERT_TRUE(cache.Put(url_, 3, bundle_, signature_));
  EXPECT_FALSE(cache.Put(url_, 3, "evil", signature_));
  EXPECT_EQ(cache.Get(url_, 3), bundle_);
  // The signature for version 2 is valid; it is refused because version 3 has already been
  // verified.
  EXPECT_FALSE(cache.Put(url_, 2, bundle_, Sign(bundle_, url_, 2)));
  EXPECT_TRUE(log->contains("rollback: version", LogLevel::Warning));
  EXPECT_FALSE(cache.IsVersionCached(url_, 2));
}

// The no-rollback rule rests on signed data only: with version 3 in the cache
// and verified, neither deleting ".highest" nor writing into it lets version 2
// load again, and the refusal says "rollback".
TEST_F(BundleCacheTest, TheHighestVersionCannotBeLoweredByEditingFiles) {
  BundleCache cache = MakeCache(keys_.publicKey);
  // A correctly signed entry, so the rollback rule is the one thing that can keep it out.
  const std::string old = BundleCache::PackEntry(Sign(bundle_, url_, 2), bundle_);
  ASSERT_TRUE(cache.Put(url_, 3, bundle_, signature_));
  const std::string highest = fs::JoinPath(BundleCache::RootFor(data_), BundleCache::Sha256Hex(url_) + ".highest");
  const std::string other = "https://cdn.example.com/android/other";
  struct Case {
    const char* name;
    std::optional<std::string> highestFile;  // nullopt: deleted
  };
  // Each content would give a wrong answer if it were believed: the plain number and the other
  // key's signature would lower the version to 1, and the other url's signature would raise it to
  // 9.
  const Case cases[] = {
      {"deleted", std::nullopt},
      {"a plain number", std::string("1")},
      {"junk", std::string("reelwick-bundle-signature 1\nurl x\n")},
      {"another url's signature", Sign(bundle_, other, 9)},
      {"signed by another key", Sign(bundle_, url_, 1, Ed25519::Generate().privateKey)},
  };
  for (const Case& c : cases) {
    fs::Remove(highest);
    if (c.highestFile) fs::WriteFileAtomic(highest, *c.highestFile);
    fs::WriteFileAtomic(cache.BundlePath(url_, 2), old);  // an older signed entry put back
    ScopedLogCapture log;
    // With ".highest" gone or unusable, the 3 has to come from the signed entry of version 3,
    // which is still in the root.
    EXPECT_EQ(cache.HighestVerified(url_), 3) << c.name;
    EXPECT_FALSE(cache.Get(url_, 2)) << c.name;
    EXPECT_TRUE(log->contains("not used: rollback: version 3 was verified before", LogLevel::Error)) << c.name;
    // The refusal must be about rollback alone: an error mentioning a signature would mean that
    // version 2 was turned away for a different reason.
    EXPECT_FALSE(log->contains("signature", LogLevel::Error)) << c.name;
    // The rule bars lower versions only; the highest one itself stays readable.
    EXPECT_EQ(cache.Get(url_, 3), bundle_) << c.name;
  }
  // With the newer entry gone too, the signature kept in ".highest" still holds the line.
  ASSERT_TRUE(cache.Get(url_, 3));
  ASSERT_TRUE(cache.Remove(url_, 3));
  EXPECT_EQ(cache.HighestVerified(url_), 3);
  EXPECT_FALSE(cache.Get(url_, 2));
}

// Bad settings fail in the constructor, with a type for each kind: ArgumentException for the root,
// FormatException for the key.
TEST_F(BundleCacheTest, RefusesBadSettings) {
  EXPECT_THROW(BundleCache({"", keys_.publicKey}), ArgumentException);
  EXPECT_THROW(MakeCache("not a key"), FormatException);
}

}  // namespace
}  // namespace engine
