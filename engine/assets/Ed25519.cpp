/*
 * Wraps OpenSSL's Ed25519 calls so that callers pass and get keys as plain strings. A key given as
 * hex, raw bytes or PEM goes through ParseKey, which brings it down to raw bytes and refuses
 * public keys of small order, and MakeKey then builds an OpenSSL key that lives for one call.
 * Verify answers false for a signature that does not match, while bad keys and OpenSSL failures
 * throw. Error messages draw on OpenSSL's error queue, which is emptied after use so that one
 * failure is not reported as the cause of the next.
 */
#include "engine/assets/Ed25519.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

#include "engine/core/Errors.h"

namespace engine {

namespace {

// As the deleter of KeyPtr it frees the key on each way out of a function, throws included.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string_view Trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string OpenSslReason() {
  // ERR_get_error takes the oldest entry; the others are dropped so they do not turn up in a later
  // message.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string RawKey(EVP_PKEY* key, bool isPrivate) {
  std::string raw(Ed25519::kKeyBytes, '\0');
  // length goes in as the room in raw and comes back as the bytes written, so both the return code
  // and the length are checked.
  size_t length = raw.size();
  unsigned char* out = reinterpret_cast<unsigned char*>(raw.data());
  int ok = isPrivate ? EVP_PKEY_get_raw_private_key(key, out, &length) : EVP_PKEY_get_raw_public_key(key, out, &length);
  if (ok != 1 || length != Ed25519::kKeyBytes) throw FormatException("cannot read an Ed25519 key: " + OpenSslReason());
  return raw;
}

// Accepts hex, raw bytes or PEM; gives the raw 32 bytes.
std::string ParseKeyText(std::string_view text, bool isPrivate) {
  const char* kind = isPrivate ? "private" : "public";
  // 32 bytes are the raw key, unless all are hex digits: that is half a hex key, cut short.
  if (text.size() == Ed25519::kKeyBytes && !text.starts_with("-----BEGIN") &&
      !std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; }))
    return std::string(text);
  // Trimming waits until the raw case is past, since a raw key may begin or end with a byte equal
  // to a space or line break.
  std::string_view trimmed = Trim(text);
  if (trimmed.starts_with("-----BEGIN")) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(trimmed.data(), static_cast<int>(trimmed.size())),
                                                  &BIO_free);
    if (!bio) throw FormatException(std::string("cannot read the Ed25519 ") + kind + " key: out of memory");
    KeyPtr key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                         : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) throw FormatException(std::string("cannot read the Ed25519 ") + kind + " key PEM: " + OpenSslReason());
    // PEM can carry other key types, such as RSA, which parse without an error.
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
      throw FormatException(std::string("the ") + kind + " key PEM holds no Ed25519 key");
    return RawKey(key.get(), isPrivate);
  }
  if (trimmed.size() != 2 * Ed25519::kKeyBytes)
    throw FormatException(std::string("an Ed25519 ") + kind + " key is 64 hexadecimal digits, not " +
                          std::to_string(trimmed.size()) + " characters");
  std::string raw(Ed25519::kKeyBytes, '\0');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Two digits make a byte: "a3" gives 10 * 16 + 3 = 163.
    int high = HexDigit(trimmed[2 * i]), low = HexDigit(trimmed[2 * i + 1]);
    // The reported position counts from 0 in the trimmed text and names the first bad character.
    if (high < 0 || low < 0)
      throw FormatException(std::string("the Ed25519 ") + kind + " key has a non-hexadecimal character at position " +
                            std::to_string(high < 0 ? 2 * i : 2 * i + 1));
    raw[i] = static_cast<char>(high * 16 + low);
  }
  return raw;
}

// The y coordinates (sign bit cleared) of the eight points of small order, and
// the two of them that also have a non-canonical encoding (y + p below 2^255).
// Under such a key a signature with R of small order and S = 0 verifies for any
// message, so none of them may stand for a publisher.
bool IsSmallOrderPoint(std::string_view raw) {
  // Numbers are stored lowest byte first, and the language fills a short row with zeros, so {0x01}
  // is a 1 followed by 31 zero bytes.
  static const unsigned char kSmallOrderY[][Ed25519::kKeyBytes] = {
      {0x00},  // y = 0: order 4 (both signs)
      {0x01},  // y = 1: the identity
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // y = p - 1: order 2
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},  // order 8
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},  // order 8
      {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // y = p: 0 again
      {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // y = p + 1: 1 again
  };
  if (raw.size() != Ed25519::kKeyBytes) return false;
  unsigned char y[Ed25519::kKeyBytes];
  std::copy(raw.begin(), raw.end(), y);
  // Clearing the top bit lets one row match both signs: a last byte of 0xff is compared as 0x7f.
  y[Ed25519::kKeyBytes - 1] &= 0x7f;  // the sign of x
  for (const auto& candidate : kSmallOrderY)
    if (std::equal(std::begin(candidate), std::end(candidate), y)) return true;
  return false;
}

// Only public keys are tested, because raw private bytes are a seed and not a point on the curve.
std::string ParseKey(std::string_view text, bool isPrivate) {
  std::string raw = ParseKeyText(text, isPrivate);
  if (!isPrivate && IsSmallOrderPoint(raw))
    throw FormatException("the Ed25519 public key " + Ed25519::ToHex(raw) +
                          " is a point of small order: signatures under it can be made without a private key");
  return raw;
}

KeyPtr MakeKey(std::string_view raw, bool isPrivate) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  EVP_PKEY* key = isPrivate ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes, raw.size())
                            : EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, raw.size());
  if (!key) throw FormatException("cannot use the Ed25519 key: " + OpenSslReason());
  return KeyPtr(key);
}

}  // namespace

std::string Ed25519::ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // unsigned char keeps the shift from going negative for bytes above 127; 0xa3 gives indexes 10
  // and 3, so "a3". Output is lowercase, and BundleCache compares digests in that form.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Ed25519::KeyPair Ed25519::Generate() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                      &EVP_PKEY_CTX_free);
  // Has to start as null, which tells keygen to allocate the key; KeyPtr takes it over only after
  // success.
  EVP_PKEY* generated = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &generated) != 1)
    throw InvalidOperationException("cannot generate an Ed25519 key: " + OpenSslReason());
  KeyPtr key(generated);
  return {ToHex(RawKey(key.get(), true)), ToHex(RawKey(key.get(), false))};
}

std::string Ed25519::ParsePrivateKey(std::string_view text) { return ParseKey(text, true); }
std::string Ed25519::ParsePublicKey(std::string_view text) { return ParseKey(text, false); }

// Making a key from the private bytes has OpenSSL compute the public half, which is then read out.
std::string Ed25519::PublicKeyOf(std::string_view privateKey) {
  KeyPtr key = MakeKey(ParsePrivateKey(privateKey), true);
  return ToHex(RawKey(key.get(), false));
}

std::string Ed25519::Sign(std::string_view privateKey, std::string_view bytes) {
  KeyPtr key = MakeKey(ParsePrivateKey(privateKey), true);
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  std::string signature(kSignatureBytes, '\0');
  size_t length = signature.size();
  // The digest argument stays null because Ed25519 hashes the message itself and takes it in one
  // call. The same key and bytes give the same signature each time.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      length != kSignatureBytes)
    throw InvalidOperationException("cannot sign with Ed25519: " + OpenSslReason());
  return signature;
}

bool Ed25519::Verify(std::string_view publicKey, std::string_view bytes, std::string_view signature) {
  // The key is parsed before the signature's length is looked at, so a bad key throws even when
  // the signature is also wrong.
  KeyPtr key = MakeKey(ParsePublicKey(publicKey), false);
  if (signature.size() != kSignatureBytes) return false;
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    throw InvalidOperationException("cannot verify with Ed25519: " + OpenSslReason());
  int result = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // A refused signature can leave entries in the error queue, which OpenSslReason would later
  // report for an unrelated failure.
  ERR_clear_error();
  return result == 1;
}

}  // namespace engine
