#include "page_answers.h"

#include <gtest/gtest.h>

namespace shell_test {

std::string page_answer(Program& program, std::chrono::milliseconds limit) {
  auto line = program.expect("js-", limit);
  if (!line) return "error: no answer\n" + program.transcript();
  if (line->starts_with("js-ok ")) return line->substr(6);
  return "error: " + line->substr(9);
}

json::Ordered answer_json(const std::string& answer) {
  auto value = json::parse_strict(answer);
  EXPECT_TRUE(value.has_value()) << answer;
  return value ? *value : json::Ordered();
}

}  // namespace shell_test
