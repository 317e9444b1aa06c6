#include "observe/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "observe/front_tab.h"
#include "support/temp_dir.h"

namespace {

using observe::RunLimits;
using observe::RunResult;
using End = observe::RunResult::End;
using testing_support::TempDir;

class FakePrograms : public ::testing::Test {
 protected:
  // A small shell program standing in for the script runner.
  std::string program(const std::string& name, const std::string& body) {
    const auto path = dir / name;
    testing_support::write_text(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0700);
    return path.string();
  }
  TempDir dir;
};

TEST_F(FakePrograms, RepliesAsTheTabReaderSeesThem) {
  const std::string big(200 * 1024, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::optional<observe::TabAnswer> want;
  };
  const Case cases[] = {
      {"two-lines", "printf 'https://a.example/x\\nPage title\\n'",
       observe::TabAnswer{"https://a.example/x", "Page title"}},
      {"missing", "printf 'missing value\\n\\n'", std::nullopt},
      {"failing", "printf 'https://a.example/\\nT\\n'; exit 3", std::nullopt},
      {"not-utf8", "printf 'https://a.example/\\n\\377\\n'", std::nullopt},
      // Far more than a pipe holds: read while the program writes, so it never stalls.
      {"large", "printf 'https://a.example/\\n'; head -c 204800 /dev/zero | tr '\\0' x",
       observe::TabAnswer{"https://a.example/", big}},
      // Ends at once while a descendant keeps the pipe open.
      {"orphan", "(sleep 5 &); printf 'https://a.example/\\n'",
       observe::TabAnswer{"https://a.example/", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observe::ProgramScriptRunner runner(program(c.name, c.body));
    std::optional<observe::TabAnswer> answer;
    if (auto reply = runner.run("script")) answer = observe::parse_tab_reply(*reply);
    EXPECT_EQ(answer, c.want);
  }
}

TEST_F(FakePrograms, Ends) {
  struct Case {
    const char* name;
    std::string body;
    RunLimits limits;
    End end;
    int status;
  };
  const Case cases[] = {
      {"ok", "printf 'x'", {}, End::Exited, 0},
      {"status", "exit 7", {}, End::Exited, 7},
      {"signalled", "kill -TERM $$", {}, End::Signalled, SIGTERM},
      {"sleeper", "exec sleep 30", {std::chrono::milliseconds(100), 1 << 20}, End::TimedOut, 0},
      {"too-large", "head -c 204800 /dev/zero", {std::chrono::milliseconds(1500), 65536},
       End::TooLarge, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = observe::run_program(program(c.name, c.body), {}, c.limits);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.status, c.status);
  }
  EXPECT_EQ(observe::run_program((dir / "absent").string(), {}).end, End::StartFailed);
}

TEST_F(FakePrograms, ArgumentsReachTheProgramLiterallyAndStdinIsEmpty) {
  // No shell between us and the program: quotes and substitutions arrive as written.
  const std::string script = "tell \"x\" $(touch pwned) `id`; 'y'";
  const RunResult args = observe::run_program(
      program("args", "printf '%s|' \"$@\"; printf '%s' \"$0\" | tail -c 4"), {"-e", script});
  EXPECT_EQ(args.end, End::Exited);
  EXPECT_EQ(args.output, "-e|" + script + "|args");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  const RunResult input = observe::run_program(program("cat", "cat"), {});
  EXPECT_EQ(input.end, End::Exited);
  EXPECT_EQ(input.output, "");
}

}  // namespace
