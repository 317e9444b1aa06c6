#include "store/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace store {
namespace {

// Drops group and other bits of the open folder.
void make_private(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 07700);
}

}  // namespace

std::error_code make_private_dirs(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto p = path; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::error_code first;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST && !first) {
      first = std::error_code(errno, std::generic_category());
    }
  }
  if (std::filesystem::is_directory(path, ec)) return {};
  return first ? first : (ec ? ec : std::make_error_code(std::errc::not_a_directory));
}

void make_private_tree(const std::filesystem::path& root) {
  // The root may be a link the user made; below it, nothing is entered through one.
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  make_private(top);
  ::close(top);
  std::error_code ec;
  auto it = std::filesystem::recursive_directory_iterator(
      root, std::filesystem::directory_options::skip_permission_denied, ec);
  for (const auto end = std::filesystem::recursive_directory_iterator(); !ec && it != end;
       it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    make_private(fd);
    ::close(fd);
  }
}

}  // namespace store
