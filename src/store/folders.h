// The program's folders, readable by the user alone.
#pragma once

#include <filesystem>
#include <system_error>

namespace store {

// Creates `path` and any missing parents, each new folder 0700. The error, when the folder is
// not there afterwards; callers that save into it may ignore it (a save into a missing folder
// fails later and keeps its marks).
std::error_code make_private_dirs(const std::filesystem::path& path);

// Takes group and other access away from `root` and every folder below it, for folders the
// program owns (its data folder, the web view's folders) where an earlier run or WebKit left
// them wider. Links below `root` are not followed; files keep their modes (a private folder
// keeps them from others). Errors are ignored.
void make_private_tree(const std::filesystem::path& root);

}  // namespace store
