#pragma once
// Ed25519 signatures (OpenSSL) for published bundles.
//
// Key text: the raw 32-byte key written as 64 hexadecimal digits (either
// case, surrounding white space ignored). Parsing also takes the raw 32 bytes
// themselves and PEM ("-----BEGIN PUBLIC KEY-----" / "-----BEGIN PRIVATE
// KEY-----", as `openssl genpkey -algorithm ed25519` writes). A private key
// is the 32-byte seed. Signatures are the raw 64 bytes.
#include <string>
#include <string_view>

namespace engine {

class Ed25519 {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  static constexpr std::size_t kSignatureBytes = 64;

  struct KeyPair {
    std::string privateKey;  // key text (hex)
    std::string publicKey;   // key text (hex)
  };
  static KeyPair Generate();

  // Throw FormatException for text that is no key of that kind, and for a
  // public key that is a point of small order (any of its encodings).
  static std::string ParsePrivateKey(std::string_view text);    // -> raw 32 bytes
  static std::string ParsePublicKey(std::string_view text);     // -> raw 32 bytes
  static std::string PublicKeyOf(std::string_view privateKey);  // key text (hex)

  // The 64-byte signature of `bytes`.
  static std::string Sign(std::string_view privateKey, std::string_view bytes);
  // False for a signature that does not verify (also a wrong length);
  // FormatException for a key that cannot be parsed.
  static bool Verify(std::string_view publicKey, std::string_view bytes, std::string_view signature);

  static std::string ToHex(std::string_view bytes);  // lower case
};

}  // namespace engine
