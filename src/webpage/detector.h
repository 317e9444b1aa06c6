// The page categoriser's script engine: QuickJS-ng with the web-context script evaluated once,
// then only kelvoDetect(url, title) called.
//
// A detector belongs to one thread. Every evaluation and call runs under a deadline: a script
// that runs away is interrupted and the call gives no result, so the engine lock it is called
// under is never held for long.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webpage/detected.h"

struct JSRuntime;
struct JSContext;

namespace webpage {

struct DetectorLimits {
  std::size_t memory_bytes = 32 * 1024 * 1024;
  std::size_t stack_bytes = 512 * 1024;
  // Evaluating the script compiles about 30 KB once; a call normally takes well under 1 ms.
  std::chrono::milliseconds evaluation_budget{2000};
  std::chrono::milliseconds call_budget{250};
};

// Where the deadline reads the time; tests pass a clock of their own.
using DeadlineClock = std::function<std::chrono::steady_clock::time_point()>;

class Detector {
 public:
  // A runtime and context with the script evaluated (global code, strict mode, file name
  // "eval_script"). An error when the engine cannot be made or the evaluation throws or runs
  // past its budget.
  static std::expected<std::unique_ptr<Detector>, std::string> make(
      std::string_view script, const DetectorLimits& limits = {}, DeadlineClock clock = {});

  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // The text kelvoDetect returns, or none: kelvoDetect missing or not a function, the call
  // threw, ran out of memory, stack or time, or returned anything but a string.
  std::optional<std::string> call(std::string_view url, std::string_view title);

  // call() read as a Detected; none also when the answer is not a valid Detected.
  std::optional<Detected> detect(std::string_view url, std::string_view title);

  // Bytes the engine has allocated (runtime, context, script and its data).
  std::size_t memory_used() const;

 private:
  Detector(const DetectorLimits& limits, DeadlineClock clock);
  static int on_interrupt(JSRuntime* runtime, void* self);

  DetectorLimits limits_;
  DeadlineClock clock_;
  std::chrono::steady_clock::time_point deadline_{};
  JSRuntime* runtime_ = nullptr;
  JSContext* context_ = nullptr;
};

// A thread's detector: made on first use, and never again. When making it fails it stays off
// for the life of the slot (a script that throws while evaluated disables detection until the
// program restarts).
class DetectorSlot {
 public:
  using Maker = std::function<std::expected<std::unique_ptr<Detector>, std::string>()>;
  explicit DetectorSlot(Maker maker) : maker_(std::move(maker)) {}

  // The ready detector, or nullptr when it is off.
  Detector* get();

 private:
  enum class State { NotMade, Ready, Off };
  Maker maker_;
  State state_ = State::NotMade;
  std::unique_ptr<Detector> detector_;
};

// The calling thread's detector of the embedded script (see DetectorSlot); nullptr when off.
Detector* thread_detector();

// The embedded script's answer for a cleaned address and a page title, with the calling
// thread's detector; none when the detector is off or the call gives no result.
std::optional<Detected> detect(std::string_view url, std::string_view title);

}  // namespace webpage
