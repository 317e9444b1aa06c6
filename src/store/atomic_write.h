// Replacing a whole file so that a crash at any point leaves either its old or its new bytes.
// The bytes go to a temporary sibling, "<stem>.json.tmp" (a file.png writes file.json.tmp),
// which is synced before it takes the file's name; nothing ever reads the temporary file.
#pragma once

#include <filesystem>
#include <string>

namespace store {

enum class Replace {
  // A new temporary file each time, renamed over the file: none is left beside it.
  Rename,
  // For a file rewritten often: the temporary file stays beside the file, holding the version
  // before, and each write goes over it in place (only the pages whose bytes differ) and then
  // swaps the two names in one step, so that no file is created or freed (much less for the
  // disk to write). The folder is synced before the temporary file is written over, so that the
  // file's name can never lead to it on disk, and after the swap. A new temporary file is made when there is none or when it is not
  // a plain file of this user's with no other name and mode 0600 (a link is removed, never
  // followed), or when the folder cannot be synced; where the folder cannot swap names, it is
  // renamed over the file as with Rename.
  Swap,
};

// Writes `text` to `path` through the temporary sibling, created 0600 (whatever had its name is
// removed first, never followed) and fsync'd. False when the bytes may not have reached `path`.
bool write_file_atomic(const std::filesystem::path& path, const std::string& text,
                       Replace how = Replace::Rename);

// The temporary sibling write_file_atomic writes through.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Swaps two names of the folder `dir` in one step: 0, or the errno. A seam for tests.
using SwapNames = int (*)(int dir, const char* a, const char* b);
int swap_names(int dir, const char* a, const char* b);
bool write_file_swapped(const std::filesystem::path& path, const std::string& text, SwapNames swap);

}  // namespace store
