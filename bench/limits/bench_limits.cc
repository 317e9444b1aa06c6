// What hostile outside input costs the program: deeply nested arrays, and an object with very
// many members, read by the JSON layer alone, as the replies to POST /pairings and GET /me
// (through the real HTTP client against the loopback fake service) and as state.json at start;
// and, for comparison, realistic day files. Each case runs in a fresh process of its own, so its peak
// resident memory is its own. Prints its figures; it is not a test.
//
//   bench_limits                      every case
//   bench_limits <case> <bytes>       one case, in this process (what the driver runs)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/records.h"
#include "fake_service.h"
#include "store/load.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "[[[...]]]" of about `bytes` bytes.
std::string nested_arrays(std::size_t bytes) {
  const std::size_t levels = bytes / 2;
  return std::string(levels, '[') + std::string(levels, ']');
}

// {"k0":0,"k1":0,...} of about `bytes` bytes: every member a new name.
std::string wide_object(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":0";
  }
  return text + "}";
}

// A day file of spans of about `bytes` bytes, as the program writes it.
std::string day_file(std::size_t bytes) {
  std::vector<engine::Span> spans;
  std::string text;
  const std::int64_t start = 1'700'000'000'000;
  for (int i = 0; text.size() < bytes; ++i) {
    engine::Span span;
    span.id = "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + i);
    span.subject = "code|git.example/acme/app|" + std::to_string(i % 7);
    span.kind = engine::ActivityKind::Code;
    span.app = "Code";
    span.bundleId = "com.microsoft.VSCode";
    span.title = "client.cc — app — Visual Studio Code " + std::to_string(i);
    span.startedAt = start + i * 60'000;
    span.endedAt = span.startedAt + 55'000;
    span.context.category = "development";
    span.context.label = "acme/app";
    span.context.code = engine::CodeInfo{"app", "git.example/acme/app", "main", "/home/u/src/app"};
    spans.push_back(std::move(span));
    if (i % 64 == 0) text = engine::write_spans(spans);
  }
  return engine::write_spans(spans);
}

std::string document(const std::string& shape, std::size_t bytes) {
  if (shape == "wide") return wide_object(bytes);
  if (shape == "day") return day_file(bytes);
  return nested_arrays(bytes);
}

// Runs one case; prints "<seconds> <outcome>".
int run_case(const std::string& name, std::size_t bytes, const std::string& extra) {
  const auto dash = name.find('-');
  const std::string reader = name.substr(0, dash);
  const std::string shape = dash == std::string::npos ? "nested" : name.substr(dash + 1);
  const std::string text = document(shape, bytes);
  std::string outcome;
  const auto start = Clock::now();
  if (reader == "library") {
    auto value = json::parse_strict(text);
    outcome = value ? "read" : "refused: " + value.error();
  } else if (reader == "records") {
    auto spans = engine::read_spans(text);
    outcome = spans ? std::to_string(spans->size()) + " spans" : "refused: " + spans.error();
  } else if (reader == "pairing") {
    // `extra` is the fake service's base address; it answers with `text`.
    auto client = api::Client::make({extra, std::nullopt, "bench", "2.3.0"});
    auto reply = client.create_pairing();
    outcome = reply ? "read" : "error: " + reply.error().message.substr(0, 90);
  } else if (reader == "account") {
    auto client = api::Client::make({extra, std::string("token"), "bench", "2.3.0"});
    auto reply = client.get_me();
    outcome = reply ? "read" : "error: " + reply.error().message.substr(0, 90);
  } else if (reader == "state") {
    char pattern[] = "/tmp/kelvo-bench-limits-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path dir = pattern;
    if (!store::write_file_atomic(dir / "state.json", text)) return 2;
    const auto before = Clock::now();
    (void)store::load_state(dir, 1'700'000'000'000);
    const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
    outcome = fs::exists(dir / "state.json") ? "kept" : "set aside";
    fs::remove_all(dir);
    std::printf("%.3f %s\n", seconds, outcome.c_str());
    return 0;
  } else {
    return 2;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.3f %s\n", seconds, outcome.c_str());
  return 0;
}

struct Measured {
  std::string output;
  double peak_mb = 0;
  bool ok = false;
};

// Runs this program with `args` and reads its line and its peak resident memory.
Measured spawn(const std::vector<std::string>& args) {
  Measured m;
  int fds[2];
  if (pipe(fds) != 0) return m;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) m.output.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!m.ok) m.output = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "failed";
  while (!m.output.empty() && m.output.back() == '\n') m.output.pop_back();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) return run_case(argv[1], std::stoul(argv[2]), argc >= 4 ? argv[3] : "");

  fake::Service service;
  if (service.start() == 0) return 1;
  struct Case {
    std::string name;
    std::size_t bytes;
  };
  const std::vector<Case> cases = {
      {"library-nested", 20'000},  {"library-nested", 60'000}, {"library-nested", 120'000},
      {"pairing-nested", 120'000}, {"pairing-nested", 60'000}, {"state-nested", 120'000},
      {"library-wide", 1'000'000}, {"account-wide", 1'000'000}, {"records-day", 2'000'000},
      {"records-day", 20'000'000},
  };
  std::printf("%-16s %9s %10s %10s  %s\n", "case", "bytes", "seconds", "peak MB", "outcome");
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.name, std::to_string(c.bytes)};
    const std::string shape = c.name.substr(c.name.find('-') + 1);
    if (c.name.starts_with("pairing")) {
      service.set_default("POST", "/api/v1/pairings", fake::text_reply(200, document(shape, c.bytes)));
      args.push_back(service.base_url());
    } else if (c.name.starts_with("account")) {
      service.set_default("GET", "/api/v1/me", fake::text_reply(200, document(shape, c.bytes)));
      args.push_back(service.base_url());
    }
    const Measured m = spawn(args);
    const auto space = m.output.find(' ');
    const std::string seconds = m.ok ? m.output.substr(0, space) : "-";
    const std::string outcome = m.ok ? m.output.substr(space + 1) : m.output;
    std::printf("%-16s %9zu %10s %10.1f  %s\n", c.name.c_str(), c.bytes, seconds.c_str(), m.peak_mb,
                outcome.c_str());
    std::fflush(stdout);
  }
  service.stop();
  return 0;
}
