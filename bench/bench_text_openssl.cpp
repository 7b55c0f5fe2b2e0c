// OpenSSL's RC4, the throughput anchor, kept apart: its RC4 function shares
// its name with the script cipher's class.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

#include <cstddef>
#include <cstdint>
#include <string>

void OpensslRc4(const std::string& key, uint8_t* data, size_t size) {
  RC4_KEY state;
  RC4_set_key(&state, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  RC4(&state, size, data, data);
}
