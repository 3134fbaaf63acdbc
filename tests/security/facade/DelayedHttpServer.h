/*
 * Binds a listening socket to a kernel-chosen loopback port and starts an acceptor thread. The
 * acceptor polls every 50 ms and starts one handler thread per accepted connection, kept in
 * handlers_. Each handler reads until the head and any Content-Length body have arrived, records
 * the text, and waits out the delay while watching for the client to close. If the client stays,
 * it writes a Connection: close response. The destructor sets stop_, which every loop checks, so
 * no wait outlives the object by more than one poll interval.
 */
#pragma once
// A plain HTTP server on 127.0.0.1 for the facade's tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fiscal::securitytest {

using namespace std::chrono_literals;

// Answers every request with a fixed status and body after a delay; counts requests and the most
// exchanges it had open at once. Every wait is bounded and ends when the server is destroyed.
class DelayedHttpServer {
 public:
  explicit DelayedHttpServer(std::chrono::milliseconds delay, std::string body = "<resposta/>",
                             int status = 200)
      : delay_(delay), body_(std::move(body)), status_(status) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0)
      throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, so listen_ and port_ are already set when AcceptLoop first reads
    // them.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~DelayedHttpServer() {
    stop_ = true;
    // The acceptor is joined before the handlers because it is the only thread that appends to
    // handlers_; once it has ended, the vector no longer changes while the loop walks it.
    acceptor_.join();
    for (auto& t : handlers_) t.join();
    close(listen_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  int Requests() const { return requests_; }
  int MaxConcurrent() const { return maxConcurrent_; }
  std::string LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      // Only the acceptor thread touches handlers_ until the destructor joins it, so the vector
      // needs no lock.
      handlers_.emplace_back([this, fd] { Handle(fd); });
    }
  }

  void Handle(int fd) {
    const int now = ++active_;
    int seen = maxConcurrent_;
    // This raises maxConcurrent_ to now unless another handler has already stored a higher count;
    // a failed compare_exchange_weak reloads seen, and the loop rechecks. Example: seen 1 and now
    // 2 stores 2, while seen 3 and now 2 leaves it at 3.
    while (now > seen && !maxConcurrent_.compare_exchange_weak(seen, now)) {
    }
    std::string request;
    const auto readUntil = std::chrono::steady_clock::now() + 5s;
    // Reading ends at a complete request, at end of stream or a read error, after 5 s, or on stop.
    // An incomplete request is still counted and recorded below.
    while (!stop_ && std::chrono::steady_clock::now() < readUntil && !Complete(request)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    ++requests_;
    {
      std::lock_guard lock(mutex_);
      lastRequest_ = request;
    }
    // A client that gives up (an aborted exchange) ends the exchange early.
    bool clientGone = false;
    const auto answerAt = std::chrono::steady_clock::now() + delay_;
    while (!stop_ && !clientGone && std::chrono::steady_clock::now() < answerAt) {
      pollfd p{fd, POLLIN, 0};
      char byte;
      // A readable socket whose read returns 0 or an error means the client closed. Any byte
      // actually read is discarded and the wait goes on.
      clientGone = poll(&p, 1, 10) > 0 && read(fd, &byte, 1) <= 0;
    }
    // An abandoned exchange gets no response but has already been counted in requests_ and
    // lastRequest_.
    if (clientGone) {
      --active_;
      close(fd);
      return;
    }
    const std::string response =
        "HTTP/1.1 " + std::to_string(status_) +
        " Resposta\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\nConnection: close\r\n\r\n" + body_;
    (void)!write(fd, response.data(), response.size());
    --active_;
    close(fd);
  }

  static bool Complete(const std::string& request) {
    // Only the head is lowercased, so the header name matches in any case while the body stays
    // untouched.
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = request.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    const auto cl = head.find("content-length:");
    if (cl == std::string::npos) return true;
    // 15 is the length of "content-length:", and stoul skips the spaces after the colon. Example:
    // a head of 100 bytes with content-length: 20 is complete once the request holds 100 + 4 + 20
    // = 124 bytes.
    return request.size() >= end + 4 + std::stoul(head.substr(cl + 15));
  }

  std::chrono::milliseconds delay_;
  std::string body_;
  int status_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> active_{0};
  std::atomic<int> maxConcurrent_{0};
  mutable std::mutex mutex_;
  std::string lastRequest_;
  std::thread acceptor_;
  std::vector<std::thread> handlers_;
};

}  // namespace fiscal::securitytest
