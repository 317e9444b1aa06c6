// Runs a helper program with a deadline: argv only (no shell), standard input from /dev/null,
// standard error discarded, standard output read while the program runs up to a size cap. A
// program still running at the deadline, or writing more than the cap, is killed and reaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace observe {

struct RunLimits {
  std::chrono::milliseconds deadline{1500};  // on the monotonic clock
  std::size_t max_output = 1 << 20;
};

struct RunResult {
  enum class End {
    Exited,       // ended on its own with `status`
    Signalled,    // ended by a signal it did not get from us
    StartFailed,  // could not be started
    TimedOut,     // still running at the deadline: killed
    TooLarge,     // wrote more than the cap: killed
    Failed,       // reading its output or waiting for it failed: killed when still there
  };
  End end = End::StartFailed;
  int status = 0;
  std::string output;

  bool ok() const { return end == End::Exited && status == 0; }
};

// `path` is run with `args` after argv[0] (which is `path`), in the caller's environment.
RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunLimits& limits = {});

}  // namespace observe
