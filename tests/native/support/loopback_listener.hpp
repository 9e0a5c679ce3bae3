#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace lasuro::testing {

// A TCP listener on a free port of the loopback interface, and only there,
// that counts the connections made to it. Each one gets a bare 404 answer
// and is closed, so a client that got through ends instead of waiting. It
// stops when the object goes, or by itself after two minutes.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Connections accepted so far, including those still waiting to be taken.
  int connections();

 private:
  void serve();
  int accept_waiting();

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

}  // namespace lasuro::testing
