#include "store/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fd.h"

namespace store {
namespace fs = std::filesystem;
using engine::Fd;

namespace {

// Writes `length` bytes at `offset`, however many calls it takes.
bool write_at(int fd, const char* data, std::size_t length, off_t offset) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const std::string& text) { return write_at(fd, text.data(), text.size(), 0); }

// Writes `text` over the file `fd` holds, leaving alone every page that already holds the same
// bytes, and cuts the file to the text's length. An unchanged page is not dirtied, so the disk
// does not write it again.
bool write_changed_pages(int fd, const std::string& text) {
  constexpr std::size_t kPage = 4096;
  char held[kPage];
  for (std::size_t at = 0; at < text.size(); at += kPage) {
    const std::size_t length = std::min(kPage, text.size() - at);
    const off_t offset = static_cast<off_t>(at);
    ssize_t got;
    do {
      got = ::pread(fd, held, length, offset);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(length) && std::memcmp(held, text.data() + at, length) == 0) continue;
    if (!write_at(fd, text.data() + at, length, offset)) return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return st.st_size == static_cast<off_t>(text.size()) ||
         ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

int open_folder(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A new, empty file of this user's, 0600. Whatever had the name (the leftover of an interrupted
// write, a link) is removed, not followed.
int create_fresh(int dir, const char* name) {
  for (int attempt = 0;; ++attempt) {
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
    if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) return -1;
  }
}

// The temporary file, when it may be written over in place: a plain file of this user's, mode
// 0600, with no other name. -1 otherwise. Opening does not block on a FIFO nor follow a link.
int open_own(int dir, const char* name) {
  Fd fd(::openat(dir, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_nlink != 1 || (st.st_mode & 07777) != 0600) {
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

// Filesystems without the swap say so with one of these; the plain rename still works there.
bool swap_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

fs::path temporary_sibling(const fs::path& path) {
  fs::path tmp = path;
  tmp.replace_extension(".json.tmp");
  return tmp;
}

int swap_names(int dir, const char* a, const char* b) {
  return ::renameat2(dir, a, dir, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool write_file_swapped(const fs::path& path, const std::string& text, SwapNames swap) {
  const std::string name = path.filename().string();
  const std::string tmp_name = temporary_sibling(path).filename().string();
  Fd dir(open_folder(path));
  if (!dir.ok()) return false;
  // The temporary file may be the file's previous self: its bytes are written over only once
  // the last swap is on disk, so that after a crash the file's name leads to a whole version.
  Fd file(::fsync(dir.get()) == 0 ? open_own(dir.get(), tmp_name.c_str()) : -1);
  const bool in_place = file.ok();
  if (!in_place) file.reset(create_fresh(dir.get(), tmp_name.c_str()));
  if (!file.ok()) return false;
  bool ok = in_place ? write_changed_pages(file.get(), text) : write_all(file.get(), text);
  if (ok && ::fsync(file.get()) != 0) {
    // A failed sync may leave pages that read as written but never reached the disk; the next
    // write must not take them as unchanged, so it starts from a new file.
    (void)::unlinkat(dir.get(), tmp_name.c_str(), 0);
    ok = false;
  }
  ok = file.close() && ok;
  if (!ok) return false;
  const int error = swap(dir.get(), tmp_name.c_str(), name.c_str());
  // ENOENT: no file yet to swap with (the first write, or it was deleted).
  if (error != 0 && !swap_unsupported(error) && error != ENOENT) return false;
  if (error != 0 && ::renameat(dir.get(), tmp_name.c_str(), dir.get(), name.c_str()) != 0) {
    return false;
  }
  // Failing here changes nothing: the next write syncs the folder before it writes over anything.
  (void)::fsync(dir.get());
  return true;
}

bool write_file_atomic(const fs::path& path, const std::string& text, Replace how) {
  if (how == Replace::Swap) return write_file_swapped(path, text, swap_names);
  Fd dir(open_folder(path));
  if (!dir.ok()) return false;
  const std::string tmp_name = temporary_sibling(path).filename().string();
  Fd file(create_fresh(dir.get(), tmp_name.c_str()));
  if (!file.ok()) return false;
  bool ok = write_all(file.get(), text) && ::fsync(file.get()) == 0;
  ok = file.close() && ok;
  if (!ok) return false;
  return ::renameat(dir.get(), tmp_name.c_str(), dir.get(), path.filename().c_str()) == 0;
}

}  // namespace store
