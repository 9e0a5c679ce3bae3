// Test tool: a private CUPS scheduler with one PDF queue, for the end-to-end
// tests. Prints one JSON line {"address", "queue", "output"} (or {"error"})
// and keeps the scheduler running until standard input closes.
//
//   cups-test-server <queue name>
#include <iostream>
#include <string>

#include "lib/json.hpp"
#include "support/cups_server.hpp"

int main(int argc, char** argv) {
  std::string queue = argc > 1 ? argv[1] : "Lasuro_Test";
  lasuro::testing::CupsServer server;
  lasuro::Json line = lasuro::Json::object();
  if (!server.running()) {
    line["error"] = server.failure();
    std::cout << line.dump() << std::endl;
    return 1;
  }
  auto output = server.add_queue(queue);
  if (!output) {
    line["error"] = "lpadmin: " + server.log();
    std::cout << line.dump() << std::endl;
    return 1;
  }
  line["address"] = server.address();
  line["queue"] = queue;
  line["output"] = output->string();
  std::cout << line.dump() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
