// Script text decoding: hex of any content decodes without failing; the
// checked form refuses bad hex with an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Errors.h"
#include "host/Rc4Helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Rc4Helper::DecodeRC4(text);
  try {
    Rc4Helper::DecodeRC4Checked(text);
  } catch (const engine::EngineError&) {
  }
  // Encoding then decoding gives the text back (decoding makes text of bytes
  // that are not UTF-8, so ASCII stands for every text here).
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii && Rc4Helper::DecodeRC4(Rc4Helper::EncodeRC4(text)) != text) __builtin_trap();
  return 0;
}
