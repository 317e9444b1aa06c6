// Restarting into the installed version: the running process is replaced by the program, in
// place (same process id), with the arguments this process was started with, so a start from
// the login item ("--hidden") stays hidden.
//
// Every descriptor above standard error is closed by the replacement (marked close-on-exec
// first), so locks held through them, such as the single-instance lock, are released and the
// new image takes them cleanly. Buffered standard output is flushed first.
#pragma once

#include <filesystem>
#include <string>

namespace updater {

// Returns only when the replacement failed, with the reason; the descriptors then stay open.
std::string restart_in_place(const std::filesystem::path& program);

}  // namespace updater
