/*
 * Turns stored script text into source and back: hex digits become bytes, the bytes are XORed with
 * an RC4 keystream, and the result is made valid UTF-8. One keystream object is shared by the
 * static helpers and replaced together with its key under a mutex. The object is constant once
 * built, so callers take a shared pointer under the lock and do the actual work outside it.
 * OpenSSL does the XOR where it can, and a portable loop does it otherwise.
 */
#include "host/Rc4Helper.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/reflect/Utf8.h"

// host/Rc4Openssl.cpp: false where OpenSSL is built without RC4.
bool OpensslRc4(std::string_view key, uint8_t* data, std::size_t size);

namespace {

// Guards both the key setting and the shared keystream, which have to change as a pair.
std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by KeyMutex.
std::string& KeySetting() {
  static std::string key(Rc4Helper::kDefaultScriptCipherKey);
  return key;
}

// Null until mRC first needs it or a key is set. Handing out shared ownership lets a decode in
// progress finish on the old keystream after the key is replaced.
std::shared_ptr<const RC4>& SharedKeystream() {
  static std::shared_ptr<const RC4> keystream;
  return keystream;
}

// Digit values of every byte: 0-15 for 0-9, A-F and a-f, 255 for the rest.
constexpr std::array<uint8_t, 256> MakeHexTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // The default goes in first and the digit ranges overwrite it: 'B' becomes 66 - 65 + 10 = 11,
    // while 'G' stays 255.
    t[c] = 255;
    if (c >= '0' && c <= '9') t[c] = static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') t[c] = static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') t[c] = static_cast<uint8_t>(c - 'a' + 10);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kHexValue = MakeHexTable();

std::vector<uint8_t> BytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

RC4::RC4(std::string_view key) : key_(key) {
  // Must come before the schedule, which takes an index modulo the key's length.
  if (key.empty()) throw engine::ArgumentException("the RC4 key must not be empty");
  for (int i = 0; i < 256; ++i) box[i] = i;
  int j = 0;
  for (int i = 0; i < 256; ++i) {
    // The key repeats until all 256 entries are visited, and its bytes are read as unsigned
    // because char may be signed. With the one-byte key "A" (65), j is 65 at i = 0 and 65 + 1 + 65
    // = 131 at i = 1.
    j = (j + box[i] + static_cast<uint8_t>(key[i % key.size()])) & 0xFF;
    std::swap(box[i], box[j]);
  }
}

std::vector<uint8_t> RC4::make(const std::vector<uint8_t>& data) const {
  std::vector<uint8_t> out(data);
  apply(out.data(), out.size());
  return out;
}

void RC4::apply(uint8_t* data, std::size_t size) const {
  // When OpensslRc4 returns false it has not touched the data, so the portable loop still starts
  // from the original bytes.
  if (size == 0 || OpensslRc4(key_, data, size)) return;
  applyPortable(data, size);
}

void RC4::applyPortable(uint8_t* data, std::size_t size) const {
  // 32-bit cells avoid partial-register stalls; eight keystream bytes are
  // gathered into one word so the XOR and the store go eight at a time.
  uint32_t state[256];
  // Generating the stream swaps entries, so it works on a local copy. That leaves box as the key
  // schedule made it, and lets several threads use one RC4 object.
  for (int k = 0; k < 256; ++k) state[k] = static_cast<uint32_t>(box[k]) & 0xFF;
  uint32_t i = 0, j = 0;
  // Yields one keystream byte, 0 to 255, and advances i, j and the state. The 64-bit return type
  // lets the caller shift the byte as far as bit 56 without losing it.
  auto next = [&]() -> uint64_t {
    i = (i + 1) & 0xFF;
    const uint32_t si = state[i];
    j = (j + si) & 0xFF;
    const uint32_t sj = state[j];
    state[i] = sj;
    state[j] = si;
    return state[(si + sj) & 0xFF];
  };
  std::size_t k = 0;
  // Whole words only: 11 bytes take one pass here and leave three for the tail loop.
  for (; k + 8 <= size; k += 8) {
    // Separate statements fix the order of the calls, which the stream depends on; inside a single
    // expression the order would be unspecified. The first byte lands in the lowest bits.
    uint64_t stream = next();
    stream |= next() << 8;
    stream |= next() << 16;
    stream |= next() << 24;
    stream |= next() << 32;
    stream |= next() << 40;
    stream |= next() << 48;
    stream |= next() << 56;
    uint64_t word;
    // Copying through memcpy allows data at any alignment.
    std::memcpy(&word, data + k, 8);
    // The keystream word is built in memory order on a little-endian machine.
    if constexpr (std::endian::native == std::endian::big) stream = __builtin_bswap64(stream);
    word ^= stream;
    std::memcpy(data + k, &word, 8);
  }
  // Continues with the same i, j and state, so the tail follows on from the last whole word.
  for (; k < size; ++k) data[k] = static_cast<uint8_t>(data[k] ^ next());
}

void Rc4Helper::SetScriptCipherKey(std::string key) {
  auto keystream = std::make_shared<const RC4>(key);  // refuses an empty key before anything changes
  std::lock_guard lock(KeyMutex());
  // The key and its keystream are swapped under one lock, so mRC cannot return a keystream that
  // belongs to a different key than the setting.
  KeySetting() = std::move(key);
  SharedKeystream() = std::move(keystream);
}

std::string Rc4Helper::ScriptCipherKey() {
  std::lock_guard lock(KeyMutex());
  return KeySetting();
}

std::shared_ptr<const RC4> Rc4Helper::mRC() {
  std::lock_guard lock(KeyMutex());
  // Reads KeySetting directly, because ScriptCipherKey would lock the same non-recursive mutex
  // again.
  if (!SharedKeystream()) SharedKeystream() = std::make_shared<const RC4>(KeySetting());
  return SharedKeystream();
}

uint8_t Rc4Helper::charToByte(char c) {
  // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
  const uint8_t value = kHexValue[static_cast<uint8_t>(c)];
  // Upper case only: hexStringToBytes reads lower case by upper-casing first.
  return c >= 'a' && c <= 'f' ? 255 : value;
}

// The byte of every pair of characters, indexed by the pair as a
// little-endian 16-bit number: one load per output byte.
const uint8_t* PairTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    // The narrowing cast gives bad digits their documented worth: "G1" is 0xFF0 | 1, cut to F1,
    // and "1G" is 0x10 | 0xFF = FF. For a good pair, "4A" sits at index 0x4134 and holds 0x4A.
    for (int hi = 0; hi < 256; ++hi)
      for (int lo = 0; lo < 256; ++lo) t[hi | (lo << 8)] = static_cast<uint8_t>((kHexValue[hi] << 4) | kHexValue[lo]);
    return t;
  }();
  return table.data();
}

// The caller must provide room for size / 2 bytes at out. An unpaired last character is not read.
void Rc4Helper::hexToBytes(std::string_view hexString, uint8_t* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(hexString.data());
  const std::size_t count = hexString.size() / 2;
  // OR keeps a 255 whole: F in the high nibble, FF in the low one.
  const uint8_t* pairs = PairTable();
  // The index is put together from single bytes, so the lookup gives the same result on either
  // byte order.
  for (std::size_t k = 0; k < count; ++k) out[k] = pairs[p[2 * k] | (p[2 * k + 1] << 8)];
}

std::optional<std::vector<uint8_t>> Rc4Helper::hexStringToBytes(std::string_view hexString) {
  // Only empty text gives null; a single character gives an empty vector instead.
  if (hexString.empty()) return std::nullopt;
  std::vector<uint8_t> bytes(hexString.size() / 2);
  hexToBytes(hexString, bytes.data());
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
  // Hex, cipher and UTF-8 check all work in the one result buffer.
  std::string text(hexString.size() / 2, '\0');
  if (text.empty()) return text;
  auto* bytes = reinterpret_cast<uint8_t*>(text.data());
  hexToBytes(hexString, bytes);
  // The XOR runs in place over the decoded bytes. The shared pointer returned by mRC keeps the
  // keystream alive until the call ends, even if another thread sets a new key.
  mRC()->apply(bytes, text.size());
  // Repair can change the text's length, so it comes last and runs only when the check fails.
  if (!engine::reflect::IsValidUtf8(text)) text = engine::reflect::RepairUtf8(text);
  return text;
}

std::string Rc4Helper::EncodeRC4(std::string_view input) { return bytesToHexString(mRC()->make(BytesOf(input))); }

std::string Rc4Helper::DecodeRC4Checked(std::string_view hexString) {
  // Length is tested before content, so odd text is reported as odd even if it also holds a bad
  // character. Positions count bytes from 0: "4G" fails at position 1.
  if (hexString.size() % 2 != 0)
    throw engine::FormatException("hex text has an odd length (" + std::to_string(hexString.size()) + " characters)");
  for (std::size_t i = 0; i < hexString.size(); ++i) {
    char c = hexString[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex)
      throw engine::FormatException("hex text has a non-hexadecimal character at position " + std::to_string(i));
  }
  // Only the hex form has been checked. Deciphered bytes that are not valid UTF-8 are still
  // repaired without an exception, as in DecodeRC4.
  return DecodeRC4(hexString);
}

#include "engine/core/Reflect.h"

using namespace engine::reflect;

REELWICK_REFLECT(Rc4Helper) {
  // The keystream object is shared and never changes: scripts read box as a copy.
  Class<RC4>("RC4", "An RC4 keystream built once from a key")
      .constructor([](const std::string& key) { return std::make_shared<RC4>(key); },
                   "The key schedule over the UTF-8 bytes of a key")
      .names({"key"})
      .readonly(
          "box", [](const RC4& rc4) { return rc4.box; }, "The 256-entry state after the key schedule (a copy)")
      .method("make", &RC4::make, "The bytes XOR the keystream, from the initial state each call")
      .names({"data"});
  // The const cast on mRC serves the binding only: what RC4 registers, a copy of box and the const
  // make, cannot alter the shared keystream.
  Class<Rc4Helper>("Rc4Helper", "Script text cipher: RC4 as upper-case hex", ClassKind::Static)
      .staticProperty(
          "mRC", [] { return std::const_pointer_cast<RC4>(Rc4Helper::mRC()); }, nullptr,
          "The shared keystream, built from the script cipher key on first use")
      .staticMethod(
          "charToByte",
          [](const std::string& c) -> int32_t {
            // Size counts UTF-8 bytes, so a single non-ASCII character is refused here, as is an
            // empty string.
            if (c.size() != 1) throw engine::ArgumentException("charToByte: one character expected, got \"" + c + "\"");
            return Rc4Helper::charToByte(c[0]);
          },
          "A hex digit's value, 255 for any other character")
      .names({"c"})
      .staticMethod(
          "DecodeRC4Checked", [](const std::string& hex) { return Rc4Helper::DecodeRC4Checked(hex); },
          "DecodeRC4 that refuses an odd length or a character other than a hex digit")
      .names({"hexString"})
      .staticMethod(
          "hexStringToBytes",
          [](const std::string& hex) -> Value {
            auto bytes = Rc4Helper::hexStringToBytes(hex);
            // An empty optional becomes an empty Value, which reaches the script as nil.
            return bytes ? Convert<std::vector<uint8_t>>::to(*bytes) : Value();
          },
          "The bytes of a hex text, or nil for an empty one")
      .names({"hexString"})
      .staticMethod("bytesToHexString", &Rc4Helper::bytesToHexString, "Upper-case hex of bytes")
      .names({"bytes"})
      .staticMethod(
          "DecodeRC4", [](const std::string& hex) { return Rc4Helper::DecodeRC4(hex); },
          "The plain text of an enciphered hex text")
      .names({"hexString"})
      .staticMethod(
          "EncodeRC4", [](const std::string& text) { return Rc4Helper::EncodeRC4(text); },
          "The enciphered hex text of a plain text")
      .names({"text"});
}
