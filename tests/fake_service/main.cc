// The scripted fake service as a program, for end-to-end runs and for trying the client by
// hand:
//
//   fake_service [--port N] [--script FILE]
//
// It prints "listening on <base address>" once it accepts requests and runs until it gets
// SIGINT or SIGTERM. The script's form and the control routes are described in fake_service.h.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_service.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: fake_service [--port N] [--script FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string script_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else {
      return usage();
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  fake::Service service;
  if (!script_path.empty()) {
    std::ifstream in(script_path);
    if (!in) {
      std::fprintf(stderr, "fake_service: cannot read %s\n", script_path.c_str());
      return 1;
    }
    try {
      service.load_script(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fake_service: bad script: %s\n", e.what());
      return 1;
    }
  }
  if (service.start(port) == 0) {
    std::fprintf(stderr, "fake_service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::cout << "listening on " << service.base_url() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  service.stop();
  return 0;
}
