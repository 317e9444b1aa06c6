#include "agents/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"

namespace agents {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character at `i` of valid-looking UTF-8; returns its length, 0 when malformed.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1Fu) : n == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3Fu);
  }
  out = c;
  return n;
}

// Reads exactly `length` bytes at `offset`; false when the file ends early or reading fails.
bool read_exact(int fd, std::uint64_t offset, std::string& out, std::size_t length) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done,
                        static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<FileStamp> file_stamp_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                       st.st_mtim.tv_nsec / 1'000'000,
                   static_cast<std::uint64_t>(st.st_size)};
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  return file_stamp_at(AT_FDCWD, path);
}

std::expected<InputFile, ReadFailure> InputFile::open_checked(const std::string& path) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::unexpected(errno == ENOENT || errno == ENOTDIR ? ReadFailure::Missing
                                                               : ReadFailure::Unreadable);
  }
  InputFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ReadFailure::Unreadable);
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadFailure::NotRegular);
  return file;
}

std::optional<InputFile> InputFile::open(const std::string& path) {
  auto file = open_checked(path);
  if (!file) return std::nullopt;
  return std::move(*file);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, ReadFailure> read_to_string(const std::string& path,
                                                       std::size_t cap) {
  auto file = InputFile::open_checked(path);
  if (!file) return std::unexpected(file.error());
  std::string text;
  std::size_t limit = cap + 1;  // one byte more tells a file that is too large
  text.resize(std::min<std::size_t>(limit, 16 * 1024));
  std::size_t done = 0;
  for (;;) {
    if (done == text.size()) {
      if (text.size() == limit) break;
      text.resize(std::min(limit, text.size() * 2));
    }
    ssize_t n = ::read(file->fd(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFailure::Unreadable);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > cap) return std::unexpected(ReadFailure::TooLarge);
  text.resize(done);
  if (engine::valid_utf8(text) != text) return std::unexpected(ReadFailure::NotUtf8);
  return text;
}

std::vector<std::string> read_lines_in_range(const InputFile& file, std::uint64_t start,
                                             std::uint64_t end, std::uint64_t size) {
  if (end <= start) return {};
  // One byte before the range tells whether its first piece is a whole line: when that byte
  // is "\n", the dropped first piece is empty and the line at `start` is kept.
  std::uint64_t from = start > 0 ? start - 1 : 0;
  std::string bytes;
  if (!read_exact(file.fd(), from, bytes, static_cast<std::size_t>(end - from))) return {};
  std::string text = engine::valid_utf8(bytes);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (;;) {
    std::size_t next = text.find('\n', pos);
    if (next == std::string::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, next - pos));
    pos = next + 1;
  }
  if (end < size && !lines.empty()) lines.pop_back();
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  return lines;
}

std::vector<std::string> read_head_tail_lines(const std::string& path, std::uint64_t size) {
  auto file = InputFile::open(path);
  if (!file) return {};
  std::uint64_t head_end = std::min<std::uint64_t>(size, kHeadBytes);
  std::vector<std::string> lines = read_lines_in_range(*file, 0, head_end, size);
  if (size > kHeadBytes) {
    std::uint64_t tail_start = size > kHeadBytes + kTailBytes ? size - kTailBytes : kHeadBytes;
    auto tail = read_lines_in_range(*file, tail_start, size, size);
    lines.insert(lines.end(), std::make_move_iterator(tail.begin()),
                 std::make_move_iterator(tail.end()));
  }
  return lines;
}

std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    std::size_t n = decode_at(text, begin, c);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    std::size_t n = decode_at(text, start, c);
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path.front() == '/') parts.emplace_back("/");
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = next + 1;
  }
  return parts;
}

std::optional<std::string> file_name_string(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  if (last == "/" || last == "..") return std::nullopt;
  return engine::valid_utf8(last);
}

std::string join_path(std::string_view base, std::string_view tail) {
  if (!tail.empty() && tail.front() == '/') return std::string(tail);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += tail;
  return out;
}

}  // namespace agents
