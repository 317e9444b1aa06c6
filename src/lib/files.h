// The program's folders.
#pragma once

#include <filesystem>

namespace lib {

// Creates `path` and any missing parents, each new folder readable by the user alone (0700).
// Errors are ignored (an existing folder is none): a save into a missing folder fails later
// and keeps its marks.
void make_private_dirs(const std::filesystem::path& path);

}  // namespace lib
