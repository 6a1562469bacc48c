// corvalen-server: the reference school-management server.
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "server.hpp"

// Parses the options, blocks SIGINT and SIGTERM so that threads created afterwards inherit the
// mask, starts the server, then sleeps in sigwait until one of those signals arrives and stops it.
// Bad arguments exit with 2 and a failed start with 1.
int main(int argc, char** argv) {
  using namespace corvalen::server;
  auto options = parseArguments(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().message.c_str());
    return 2;
  }
  // Block the stop signals in every thread; main waits for them below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Ignoring SIGPIPE makes writing to a closed connection fail with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  auto server = Server::start(*options);
  if (!server) {
    std::fprintf(stderr, "Error: %s\n", server.error().message.c_str());
    return 1;
  }
  std::printf("listening on %s\n", (*server)->url().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  (*server)->stop();
  return 0;
}
