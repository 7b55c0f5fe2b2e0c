#include "host/Rc4Helper.h"

#include <mutex>
#include <utility>

#include "engine/core/Errors.h"

namespace {

std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by KeyMutex.
std::string& KeySetting() {
  static std::string key(Rc4Helper::kDefaultScriptCipherKey);
  return key;
}

std::shared_ptr<const RC4>& SharedKeystream() {
  static std::shared_ptr<const RC4> keystream;
  return keystream;
}

// Replaces every byte that does not start a well-formed UTF-8 sequence with
// U+FFFD, as the platform's UTF-8 decoding does.
std::string ToValidUtf8(const std::vector<uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = bytes[i];
    std::size_t length = b < 0x80                   ? 1
                         : (b >= 0xC2 && b <= 0xDF) ? 2
                         : (b >= 0xE0 && b <= 0xEF) ? 3
                         : (b >= 0xF0 && b <= 0xF4) ? 4
                                                    : 0;
    bool ok = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; ok && k < length; ++k) ok = (bytes[i + k] & 0xC0) == 0x80;
    if (ok && length >= 3) {
      // No overlong forms, no surrogates, nothing past U+10FFFF.
      uint8_t second = bytes[i + 1];
      if (b == 0xE0) ok = second >= 0xA0;
      if (b == 0xED) ok = second < 0xA0;
      if (b == 0xF0) ok = second >= 0x90;
      if (b == 0xF4) ok = second < 0x90;
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(&bytes[i]), length);
    i += length;
  }
  return out;
}

std::vector<uint8_t> BytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

RC4::RC4(std::string_view key) {
  if (key.empty()) throw engine::ArgumentException("the RC4 key must not be empty");
  for (int i = 0; i < 256; ++i) box[i] = i;
  int j = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + box[i] + static_cast<uint8_t>(key[i % key.size()])) & 0xFF;
    std::swap(box[i], box[j]);
  }
}

std::vector<uint8_t> RC4::make(const std::vector<uint8_t>& data) const {
  std::array<int32_t, 256> state = box;
  std::vector<uint8_t> out(data.size());
  int i = 0, j = 0;
  for (std::size_t k = 0; k < data.size(); ++k) {
    i = (i + 1) & 0xFF;
    j = (j + state[i]) & 0xFF;
    std::swap(state[i], state[j]);
    out[k] = static_cast<uint8_t>(data[k] ^ state[(state[i] + state[j]) & 0xFF]);
  }
  return out;
}

void Rc4Helper::SetScriptCipherKey(std::string key) {
  auto keystream = std::make_shared<const RC4>(key);  // refuses an empty key before anything changes
  std::lock_guard lock(KeyMutex());
  KeySetting() = std::move(key);
  SharedKeystream() = std::move(keystream);
}

std::string Rc4Helper::ScriptCipherKey() {
  std::lock_guard lock(KeyMutex());
  return KeySetting();
}

std::shared_ptr<const RC4> Rc4Helper::mRC() {
  std::lock_guard lock(KeyMutex());
  if (!SharedKeystream()) SharedKeystream() = std::make_shared<const RC4>(KeySetting());
  return SharedKeystream();
}

uint8_t Rc4Helper::charToByte(char c) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::size_t position = kDigits.find(c);
  return position == std::string_view::npos ? 255 : static_cast<uint8_t>(position);
}

std::optional<std::vector<uint8_t>> Rc4Helper::hexStringToBytes(std::string_view hexString) {
  if (hexString.empty()) return std::nullopt;
  std::vector<uint8_t> bytes(hexString.size() / 2);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // OR keeps a 255 whole: F in the high nibble, FF in the low one.
    int value = (charToByte(upper(hexString[2 * k])) << 4) | charToByte(upper(hexString[2 * k + 1]));
    bytes[k] = static_cast<uint8_t>(value & 0xFF);
  }
  return bytes;
}

std::string Rc4Helper::bytesToHexString(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Rc4Helper::DecodeRC4(std::string_view hexString) {
  std::optional<std::vector<uint8_t>> bytes = hexStringToBytes(hexString);
  if (!bytes) return std::string();
  return ToValidUtf8(mRC()->make(*bytes));
}

std::string Rc4Helper::EncodeRC4(std::string_view input) { return bytesToHexString(mRC()->make(BytesOf(input))); }

std::string Rc4Helper::DecodeRC4Checked(std::string_view hexString) {
  if (hexString.size() % 2 != 0)
    throw engine::FormatException("hex text has an odd length (" + std::to_string(hexString.size()) + " characters)");
  for (std::size_t i = 0; i < hexString.size(); ++i) {
    char c = hexString[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex)
      throw engine::FormatException("hex text has a non-hexadecimal character at position " + std::to_string(i));
  }
  return DecodeRC4(hexString);
}

#include "engine/core/Reflect.h"

using namespace engine::reflect;

REELWICK_REFLECT(Rc4Helper) {
  Class<Rc4Helper>("Rc4Helper", "Script text cipher: RC4 as upper-case hex", ClassKind::Static)
      .staticMethod("hexStringToBytes",
                    [](const std::string& hex) -> Value {
                      auto bytes = Rc4Helper::hexStringToBytes(hex);
                      return bytes ? Convert<std::vector<uint8_t>>::to(*bytes) : Value();
                    },
                    "The bytes of a hex text, or nil for an empty one")
      .staticMethod("bytesToHexString", &Rc4Helper::bytesToHexString, "Upper-case hex of bytes")
      .staticMethod("DecodeRC4", [](const std::string& hex) { return Rc4Helper::DecodeRC4(hex); },
                    "The plain text of an enciphered hex text")
      .staticMethod("EncodeRC4", [](const std::string& text) { return Rc4Helper::EncodeRC4(text); },
                    "The enciphered hex text of a plain text");
}
