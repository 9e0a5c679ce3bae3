#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace lasuro::testing {
namespace {

constexpr auto kLifetime = std::chrono::minutes(2);
constexpr const char kAnswer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("listener could not start");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string LoopbackListener::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int LoopbackListener::connections() {
  // The serving thread may not have woken yet for a client that connected
  // just now; what waits in the queue counts as well.
  accept_waiting();
  return count_;
}

int LoopbackListener::accept_waiting() {
  int taken = 0;
  for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++taken) {
    ++count_;
    // The request is not read: the answer is the same whatever was asked.
    static_cast<void>(::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT));
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
  return taken;
}

void LoopbackListener::serve() {
  const auto end = std::chrono::steady_clock::now() + kLifetime;
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) > 0) accept_waiting();
  }
}

}  // namespace lasuro::testing
