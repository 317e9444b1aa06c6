// Skips rewriting a file with the bytes it already holds. For each file it wrote, it remembers
// a digest of the bytes (not the bytes: the outbox can be megabytes) and the file's identity
// right after the rename. A write is skipped only when the new bytes have the same digest and
// length and the file is still the one it wrote (same inode, size and modification time), so a
// file deleted or replaced by anyone else is written again.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/atomic_write.h"

namespace store {

class WrittenFiles {
 public:
  enum class Outcome { Written, Unchanged, Failed };

  // Writes `text` to `path` with write_file_atomic unless the file already holds it.
  Outcome write(const std::filesystem::path& path, const std::string& text,
                Replace how = Replace::Rename);

 private:
  struct Written {
    std::array<unsigned char, 16> digest{};
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::timespec modified{};
  };
  std::unordered_map<std::string, Written> files_;
};

}  // namespace store
