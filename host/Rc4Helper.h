#pragma once
// Script text deciphering. Every shipped script is stored as the RC4 cipher of
// its UTF-8 bytes, written as upper-case hexadecimal; Rc4Helper turns such a
// text back into source and can make one.
//
// Hex text of any content decodes without failing, as scripts rely on:
//  - empty text: hexStringToBytes gives null, DecodeRC4 an empty text;
//  - lower case reads as upper case;
//  - an odd length drops the last, unpaired character;
//  - a character other than 0-9 A-F (counted per byte of its UTF-8 form) is
//    worth 255: in first position it makes the high nibble F, in second
//    position the whole byte FF.
// DecodeRC4 hands back valid UTF-8: each maximal ill-formed subpart becomes U+FFFD.
// The host loads scripts with DecodeRC4, as stored script text expects.
// DecodeRC4Checked, which refuses odd lengths and non-hex characters with a
// FormatException naming the position, is for tools that must report damage.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An RC4 keystream built once from a key; `make` never changes it.
class RC4 {
 public:
  // ArgumentException for an empty key.
  explicit RC4(std::string_view key);

  // `data` XOR the keystream, each call from the initial state, so
  // enciphering and deciphering are the same call.
  std::vector<uint8_t> make(const std::vector<uint8_t>& data) const;
  // The same XOR over `size` bytes in place: OpenSSL's keystream where it is
  // built in, applyPortable where not; both give the same bytes.
  void apply(uint8_t* data, std::size_t size) const;
  void applyPortable(uint8_t* data, std::size_t size) const;

  // The state after the key schedule.
  std::array<int32_t, 256> box;

 private:
  // OpenSSL's assembly keystream runs from the key itself where it is built in.
  std::string key_;
};

class Rc4Helper {
 public:
  static constexpr std::string_view kDefaultScriptCipherKey = "wheel8706pix";

  // The deployment setting: the key the boot and script bundles were
  // enciphered with. Setting it rebuilds mRC; ArgumentException for an empty key.
  static void SetScriptCipherKey(std::string key);
  static std::string ScriptCipherKey();

  // The shared keystream, built from the setting on first use.
  static std::shared_ptr<const RC4> mRC();

  static std::optional<std::vector<uint8_t>> hexStringToBytes(std::string_view hexString);
  // hexStringToBytes into `out` (length / 2 bytes, rounded down), without the null case.
  static void hexToBytes(std::string_view hexString, uint8_t* out);
  // Position in "0123456789ABCDEF"; 255 for any other character.
  static uint8_t charToByte(char c);
  static std::string bytesToHexString(const std::vector<uint8_t>& bytes);
  static std::string DecodeRC4(std::string_view hexString);
  static std::string EncodeRC4(std::string_view input);

  // DecodeRC4 for text that must be sound hex (either case, even length).
  static std::string DecodeRC4Checked(std::string_view hexString);
};
