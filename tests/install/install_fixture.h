// Helpers for the tests of the install scripts: running a script, reading the files it wrote,
// answering a dialog as a user does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include "support/eventually.h"

namespace install_test {

struct Run {
  int status = -1;     // the exit status; -1 when it did not exit
  std::string output;  // standard output and error together
};

// Runs `command` with /bin/sh.
Run run(const std::string& command);

// The text as one shell word.
std::string quoted(const std::string& text);

// The repository's script, as a shell word.
std::string script(const std::string& name);

std::string read_text(const std::filesystem::path& file);

// Every file and link below `root`, as absolute paths.
std::set<std::string> files_below(const std::filesystem::path& root);

// The value of a key of a desktop entry's text ("" when it has none).
std::string entry_value(const std::string& text, const std::string& key);

// Installs and first starts take longer than most waits.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return test_support::eventually(done, limit, std::chrono::milliseconds(100));
}

// A shown top-level window with that title, waiting up to `limit`.
std::optional<unsigned long> wait_for_window(const std::string& title,
                                             std::chrono::milliseconds limit = std::chrono::seconds(60));

// Gives the window the keyboard focus and presses and releases Return on it (XTest).
void press_return(unsigned long xid);

// Whether the process is there (and not a zombie).
bool running(pid_t pid);

}  // namespace install_test
