#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download tests. It listens on a
// free port, serves each connection on its own thread and closes it after one
// response. Routes answer with a status and a body; a route can wait before
// answering, send its body in pieces with pauses between them, or be held
// until the test releases it (for tests that step a clock while a response is
// outstanding), stream a large generated body without holding it, or leave
// out the Content-Length, and add header lines (a Location for redirects).
// Unknown paths get 404. TestTlsServer.h puts https in front of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// Writes all of data to a socket; false once the peer hung up.
inline bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class TestHttpServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    double delaySeconds = 0;  // before the headers
    int pieces = 1;           // the body in this many writes
    double pieceDelaySeconds = 0;
    bool held = false;                                           // waits for Release(path) before the headers
    uint64_t generatedBytes = 0;                                 // when set, the body is this many 'x' bytes, streamed
    bool sendLength = true;                                      // false: no Content-Length, the close ends the body
    std::vector<std::pair<std::string, std::string>> headers{};  // extra lines, in order
  };

  TestHttpServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("test server: socket failed");
    int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0)
      throw std::runtime_error("test server: bind or listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestHttpServer() { Stop(); }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    changed_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listen_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void Serve(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  void Serve(const std::string& path, int status, std::string body) {
    Route r;
    r.status = status;
    r.body = std::move(body);
    Serve(path, std::move(r));
  }
  // Lets held responses of path go (and later ones too).
  void Release(const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      released_[path] = true;
    }
    changed_.notify_all();
  }
  // Requests that arrived for path.
  int requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  // Responses to path that were fully written.
  int completedCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = completed_.find(path);
    return it == completed_.end() ? 0 : it->second;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] {
        Handle(fd);
        ::close(fd);
      });
    }
  }

  // Waits up to seconds; false when the server stops first.
  bool Sleep(double seconds) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
  }

  void Handle(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    size_t start = request.find(' ');
    size_t end = request.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) return;
    std::string path = request.substr(start + 1, end - start - 1);

    Route route;
    route.status = 404;
    route.body = "not found";
    {
      std::lock_guard lock(mutex_);
      counts_[path]++;
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    if (route.held) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || released_[path]; });
      if (stopping_) return;
    }
    if (route.delaySeconds > 0 && !Sleep(route.delaySeconds)) return;

    const uint64_t length = route.generatedBytes > 0 ? route.generatedBytes : route.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + Reason(route.status) +
                       "\r\nContent-Type: text/plain\r\n" +
                       (route.sendLength ? "Content-Length: " + std::to_string(length) + "\r\n" : std::string());
    for (const auto& [name, value] : route.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size())) return;
    if (route.generatedBytes > 0) {
      const std::string chunk(64 * 1024, 'x');
      for (uint64_t sent = 0; sent < route.generatedBytes;) {
        {
          std::lock_guard lock(mutex_);
          if (stopping_) return;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), route.generatedBytes - sent));
        if (!SendAll(fd, chunk.data(), n)) return;  // the client hung up
        sent += n;
      }
      std::lock_guard lock(mutex_);
      completed_[path]++;
      return;
    }
    const int pieces = route.pieces < 1 ? 1 : route.pieces;
    const size_t piece = (route.body.size() + static_cast<size_t>(pieces) - 1) / static_cast<size_t>(pieces);
    for (size_t off = 0; off < route.body.size(); off += piece) {
      if (off > 0 && route.pieceDelaySeconds > 0 && !Sleep(route.pieceDelaySeconds)) return;
      size_t n = std::min(piece, route.body.size() - off);
      if (!SendAll(fd, route.body.data() + off, n)) return;
    }
    std::lock_guard lock(mutex_);
    completed_[path]++;
  }

  static const char* Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 204:
        return "No Content";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      case 500:
        return "Internal Server Error";
      default:
        return "Status";
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::map<std::string, Route> routes_;
  std::map<std::string, bool> released_;
  std::map<std::string, int> counts_;
  std::map<std::string, int> completed_;
};

}  // namespace testing_support
