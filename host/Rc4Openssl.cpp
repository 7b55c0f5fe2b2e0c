// OpenSSL's RC4, apart from Rc4Helper.cpp: its RC4 function shares its name
// with the script cipher's class. The low-level call needs no provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/opensslconf.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifndef OPENSSL_NO_RC4
#include <openssl/rc4.h>
#endif

bool OpensslRc4(std::string_view key, uint8_t* data, std::size_t size) {
#ifdef OPENSSL_NO_RC4
  return false;
#else
  RC4_KEY state;
  RC4_set_key(&state, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  RC4(&state, size, data, data);
  return true;
#endif
}
