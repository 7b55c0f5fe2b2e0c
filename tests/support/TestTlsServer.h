/*
 * Builds a throwaway certificate chain in memory and terminates TLS in front of a plain HTTP
 * server. An authority is made first, it issues an identity, and a TLS server is constructed from
 * that identity. Each accepted connection gets a worker thread that does the handshake, opens its
 * own loopback connection to the plain server and copies bytes both ways until either side ends.
 * The acceptor and the workers share a stop flag and poll in 20 ms slices, so stopping needs no
 * wake-up signal.
 */
#pragma once
// https on 127.0.0.1 for request tests: a TLS listener in front of a
// TestHttpServer. Each connection is decrypted and relayed to the plain
// server, so routes, held responses and request counts are that server's
// (http()). Certificates are made at test time with OpenSSL: a test
// authority issues server certificates for the names a test asks for, and
// writes its own certificate as PEM for a client to trust.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/TestHttpServer.h"

namespace testing_support {

struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeX509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, FreeKey>;
using X509Pointer = std::unique_ptr<X509, FreeX509>;

// A key and the certificate for it.
struct TestIdentity {
  KeyPointer key;
  X509Pointer certificate;

  std::string certificatePem() const {
    // The memory BIO owns the bytes that data points to, so they are copied into the string before
    // BIO_free.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
  }
};

// A self-signed certificate authority that issues server certificates.
class TestCertificateAuthority {
 public:
  // The order matters: the subject key identifier is a hash of the public key, so the key is set
  // before the extensions, and signing comes last because any later change would invalidate the
  // signature.
  explicit TestCertificateAuthority(const std::string& name) {
    self_.key = NewKey();
    self_.certificate = NewCertificate(name, self_.key.get());
    X509_set_issuer_name(self_.certificate.get(), X509_get_subject_name(self_.certificate.get()));
    AddExtensions(self_.certificate.get(), self_.certificate.get(),
                  {{NID_basic_constraints, "critical,CA:TRUE"},
                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                   {NID_subject_key_identifier, "hash"}});
    Sign(self_.certificate.get(), self_.key.get());
  }

  // A server certificate for altNames in OpenSSL's notation ("IP:127.0.0.1,DNS:localhost").
  TestIdentity Issue(const std::string& altNames) {
    TestIdentity issued;
    issued.key = NewKey();
    issued.certificate = NewCertificate("test server", issued.key.get());
    // Clients build the chain by matching this name with the authority's subject, so it is copied
    // from there.
    X509_set_issuer_name(issued.certificate.get(), X509_get_subject_name(self_.certificate.get()));
    // The authority is passed as issuer because "keyid" copies the subject key identifier out of
    // its certificate. That extension therefore has to exist on the authority already, which its
    // constructor sees to.
    AddExtensions(issued.certificate.get(), self_.certificate.get(),
                  {{NID_basic_constraints, "critical,CA:FALSE"},
                   {NID_key_usage, "critical,digitalSignature"},
                   {NID_ext_key_usage, "serverAuth"},
                   {NID_subject_alt_name, altNames.c_str()},
                   {NID_authority_key_identifier, "keyid"}});
    Sign(issued.certificate.get(), self_.key.get());
    return issued;
  }

  const TestIdentity& identity() const { return self_; }
  std::string certificatePem() const { return self_.certificatePem(); }

 private:
  // value is borrowed, so the string behind it must outlive the AddExtensions call.
  struct Extension {
    int nid;
    const char* value;
  };

  static KeyPointer NewKey() {
    KeyPointer key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("test authority: key generation failed");
    return key;
  }

  X509Pointer NewCertificate(const std::string& commonName, EVP_PKEY* key) {
    X509Pointer certificate(X509_new());
    // Version numbers are stored from zero, so 2 means X.509 v3, the version that allows
    // extensions.
    X509_set_version(certificate.get(), 2);
    // The authority's own certificate takes serial 1 and issued ones 2, 3 and so on, which keeps
    // them distinct although they share one subject name.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), ++serial_);
    // Valid from an hour ago until 24 hours ahead, so a certificate works the moment it is made.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
  }

  static void AddExtensions(X509* certificate, X509* issuer, std::initializer_list<Extension> extensions) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    for (const Extension& e : extensions) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, e.nid, e.value);
      // X509_add_ext appends a copy, which is why the local extension is freed afterwards.
      if (!extension || X509_add_ext(certificate, extension, -1) != 1)
        throw std::runtime_error(std::string("test authority: bad extension ") + e.value);
      X509_EXTENSION_free(extension);
    }
  }

  static void Sign(X509* certificate, EVP_PKEY* key) {
    if (X509_sign(certificate, key, EVP_sha256()) <= 0) throw std::runtime_error("test authority: signing failed");
  }

  TestIdentity self_;
  long serial_ = 0;
};

class TestTlsServer {
 public:
  // Serves with the certificate and key of identity (copied; the caller keeps its own).
  explicit TestTlsServer(const TestIdentity& identity) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate(context_, identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, identity.key.get()) != 1 || SSL_CTX_check_private_key(context_) != 1)
      throw std::runtime_error("test tls server: bad certificate or key");
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("test tls server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero from the initializer, so the system picks a free one; getsockname reads
    // it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0)
      throw std::runtime_error("test tls server: bind or listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since the thread uses the listening socket and its workers use the TLS
    // context.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestTlsServer() {
    // Workers create their sessions from context_, so they must be joined before it is freed.
    Stop();
    SSL_CTX_free(context_);
  }

  // Joining the acceptor first guarantees that no worker is added after the list is taken. The
  // workers are joined without the lock because they take it themselves in stopping(); holding it
  // here would deadlock. A second call returns at once, so the destructor can follow an explicit
  // Stop.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listen_);
    plain_.Stop();
  }

  // The plain server behind: routes and request counts.
  TestHttpServer& http() { return plain_; }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void AcceptLoop() {
    while (!stopping()) {
      pollfd p{listen_, POLLIN, 0};
      // The timeout bounds how long the loop takes to notice stopping_.
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] {
        Relay(fd);
        ::close(fd);
      });
    }
  }

  // Runs on the connection's worker thread and returns when either side closes, a read or write
  // fails, or the server stops. The caller closes client; SSL_free leaves a descriptor given
  // through SSL_set_fd open.
  void Relay(int client) {
    // OpenSSL writes with plain write(): a client that hung up must not kill the test with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to this thread alone, so signal handling in the rest of the test program is
    // unchanged.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // A client that never finishes its handshake must not hold Stop.
    timeval limit{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) != 1) {  // a client that refused the certificate ends here
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
    int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(plain_.port()));
    if (backend >= 0 && ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      char buffer[16384];
      while (!stopping()) {
        pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        // Bytes OpenSSL has already decrypted no longer show on the socket, so poll could wait
        // while they sit unread. When some are pending, poll is skipped, revents stays zero and
        // only the client side is served in that round.
        const bool pending = SSL_pending(ssl) > 0;
        if (!pending && ::poll(p, 2, 20) <= 0) continue;
        // Hang-ups and errors also lead to a read, whose result then ends the loop.
        if (pending || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0 || !SendAll(backend, buffer, static_cast<size_t>(n))) break;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
          if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0)
            break;  // the plain server closes after one response
        }
      }
      // Sends the TLS close notice, so the client can tell a finished response from a cut
      // connection; this matters when a route sends no Content-Length.
      SSL_shutdown(ssl);
    }
    if (backend >= 0) ::close(backend);
    ERR_clear_error();
    SSL_free(ssl);
  }

  TestHttpServer plain_;
  SSL_CTX* context_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  // Guards stopping_ and workers_. The other members are set before the acceptor starts.
  mutable std::mutex mutex_;
  bool stopping_ = false;
  // Finished threads stay here until Stop joins them.
  std::vector<std::thread> workers_;
};

}  // namespace testing_support
