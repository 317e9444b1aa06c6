// Reading files whose names come from outside content (agent transcripts, git metadata).
//
// Every file is opened non-blocking and read only when it is a regular file, and never more
// than a fixed number of bytes, so that a FIFO, a device or a huge file named there cannot hang
// or exhaust the agents thread. Nothing here reports a failure beyond its return value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agents {

// Modification time (Unix ms) and size of a file, symbolic links followed.
struct FileStamp {
  std::int64_t modified_ms = -1;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// None when the metadata cannot be read or the time lies before 1970.
std::optional<FileStamp> file_stamp(const std::string& path);
// The same for `name` inside the open folder `dir_fd`.
std::optional<FileStamp> file_stamp_at(int dir_fd, const std::string& name);

inline constexpr std::size_t kHeadBytes = 65'536;
inline constexpr std::size_t kTailBytes = 262'144;
// The most read_to_string reads: git's small files (".git", "commondir", "config").
inline constexpr std::size_t kSmallFileCap = 1 << 20;

enum class ReadFailure { Missing, Unreadable, NotRegular, TooLarge, NotUtf8 };

// The whole file as UTF-8 text.
std::expected<std::string, ReadFailure> read_to_string(const std::string& path,
                                                       std::size_t cap = kSmallFileCap);

// A regular file opened for reading, non-blocking; closed on destruction.
class InputFile {
 public:
  static std::optional<InputFile> open(const std::string& path);
  static std::expected<InputFile, ReadFailure> open_checked(const std::string& path);
  InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();
  int fd() const { return fd_; }

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_;
};

// The complete lines of the bytes [start, end) of the file (an empty list when reading fails or
// the file ends early), decoded as UTF-8 with invalid sequences replaced and split at "\n".
// The last piece is dropped when end < size, and the first when start > 0 unless the byte
// before `start` ends a line: those pieces are parts of lines.
std::vector<std::string> read_lines_in_range(const InputFile& file, std::uint64_t start,
                                             std::uint64_t end, std::uint64_t size);

// The complete lines of the first min(size, 64 KiB) and, when the file is longer, of the last
// 256 KiB that do not overlap the head. An empty list when the file cannot be opened.
std::vector<std::string> read_head_tail_lines(const std::string& path, std::uint64_t size);

// The text without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// The last component of a path as text (invalid UTF-8 replaced); none when the path has none
// ("/", "", a path ending in "..").
std::optional<std::string> file_name_string(std::string_view path);

// The components of a path as Rust-like tools see them: "/" for a leading root, then each
// non-empty component except ".", so "/a//b/./c/" is {"/", "a", "b", "c"}.
std::vector<std::string_view> path_components(std::string_view path);

// Joins like a path: an absolute `tail` replaces `base`.
std::string join_path(std::string_view base, std::string_view tail);

}  // namespace agents
