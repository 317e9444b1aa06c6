#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "base/fd.h"
#include "base/text.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using engine::Fd;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Entry names come from the package: shown only as valid UTF-8.
std::string shown(std::string_view name) { return "\"" + engine::valid_utf8(name) + "\""; }

// libarchive's text for its last error; it may have none.
std::string archive_error(archive* a) {
  const char* why = archive_error_string(a);
  return why != nullptr ? std::string(why) : std::string("broken");
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The components of a path inside the package; "." and empty ones (repeated "/") dropped.
std::expected<std::vector<std::string>, std::string> components(std::string_view path) {
  if (path.starts_with('/')) return std::unexpected("the package holds an absolute path " + shown(path));
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::unexpected("the package holds a path with \"..\": " + shown(path));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

class Unpacker {
 public:
  // `root_fd` (the new folder, which `root` names) stays the caller's.
  Unpacker(fs::path root, int root_fd, const InstallOptions& options)
      : root_(std::move(root)), root_fd_(root_fd), options_(options) {}

  std::expected<void, std::string> unpack(std::string_view package) {
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) return std::unexpected("the package reader cannot be made");
    archive* a = reader.get();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
      return std::unexpected("the package is not a gzip-compressed tar: " + archive_error(a));
    }
    std::size_t entries = 0;
    for (;;) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(a, &entry);
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN) {
        return std::unexpected("the package cannot be read: " + archive_error(a));
      }
      if (++entries > options_.max_entries) return std::unexpected("the package holds too many entries");
      if (auto done = add(a, entry); !done) return done;
    }
    return check_links();
  }

 private:
  std::expected<void, std::string> add(archive* a, archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) return std::unexpected("the package holds an entry without a name");
    auto parts = components(name);
    if (!parts) return std::unexpected(parts.error());
    if (archive_entry_hardlink(entry) != nullptr) {
      return std::unexpected("the package holds a hard link " + shown(name));
    }
    const auto type = archive_entry_filetype(entry);
    if (parts->empty()) {
      if (type == AE_IFDIR) return {};  // the top folder itself
      return std::unexpected("the package holds an entry without a name");
    }
    auto parent = open_parent(*parts, name);
    if (!parent) return std::unexpected(parent.error());
    const std::string& last = parts->back();
    const auto mode = static_cast<mode_t>(archive_entry_perm(entry)) & 0755;
    switch (type) {
      case AE_IFDIR: return add_folder(parent->get(), last, mode | 0700, name);
      case AE_IFREG: return add_file(a, parent->get(), last, mode | 0600, name);
      case AE_IFLNK: return add_link(parent->get(), *parts, archive_entry_symlink(entry), name);
      default: return std::unexpected("the package holds an entry that is no file, folder or link: " + shown(name));
    }
  }

  // The folder that holds the entry, made where missing; never entered through a link.
  std::expected<Fd, std::string> open_parent(const std::vector<std::string>& parts, std::string_view name) {
    Fd current(::dup(root_fd_));
    if (!current) return std::unexpected("cannot open the new folder: " + errno_text(errno));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected("cannot make the folder for " + shown(name) + ": " + errno_text(errno));
      }
      Fd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        if (errno == ELOOP || errno == ENOTDIR) {
          return std::unexpected("the package writes " + shown(name) + " through a link or a file");
        }
        return std::unexpected("cannot open the folder for " + shown(name) + ": " + errno_text(errno));
      }
      current = std::move(next);
    }
    return current;
  }

  std::expected<void, std::string> add_folder(int parent, const std::string& last, mode_t mode,
                                              std::string_view name) {
    if (::mkdirat(parent, last.c_str(), mode) != 0) {
      struct stat st{};
      if (errno != EEXIST || ::fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(st.st_mode)) {
        return std::unexpected("cannot make the folder " + shown(name) + ": " + errno_text(EEXIST));
      }
    }
    Fd folder(::openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || ::fchmod(folder.get(), mode) != 0) {
      return std::unexpected("cannot set up the folder " + shown(name) + ": " + errno_text(errno));
    }
    return {};
  }

  std::expected<void, std::string> add_file(archive* a, int parent, const std::string& last,
                                            mode_t mode, std::string_view name) {
    Fd file(::openat(parent, last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      if (errno == EEXIST) return std::unexpected("the package holds " + shown(name) + " twice");
      return std::unexpected("cannot write " + shown(name) + ": " + errno_text(errno));
    }
    char buffer[64 * 1024];
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        return std::unexpected("the package cannot be read at " + shown(name) + ": " + archive_error(a));
      }
      unpacked_ += static_cast<std::uint64_t>(n);
      if (unpacked_ > options_.max_unpacked_bytes) {
        return std::unexpected("the package unpacks to more than " +
                               std::to_string(options_.max_unpacked_bytes) + " bytes");
      }
      for (la_ssize_t done = 0; done < n;) {
        const ssize_t written = ::write(file.get(), buffer + done, static_cast<std::size_t>(n - done));
        if (written < 0) {
          if (errno == EINTR) continue;
          return std::unexpected("cannot write " + shown(name) + ": " + errno_text(errno));
        }
        done += written;
      }
    }
    if (::fchmod(file.get(), mode) != 0) {
      return std::unexpected("cannot set up " + shown(name) + ": " + errno_text(errno));
    }
    return {};
  }

  std::expected<void, std::string> add_link(int parent, const std::vector<std::string>& parts,
                                            const char* target, std::string_view name) {
    if (target == nullptr || *target == '\0') {
      return std::unexpected("the package holds a link without a target: " + shown(name));
    }
    const std::string_view to = target;
    if (to.starts_with('/')) {
      return std::unexpected("the package holds a link " + shown(name) + " to an absolute path");
    }
    // Where the target lies, counted in folders below the top, read as written.
    auto depth = static_cast<std::ptrdiff_t>(parts.size()) - 1;
    for (std::string_view rest = to; !rest.empty();) {
      const auto slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (part == "..") {
        if (--depth < 0) return std::unexpected("the package holds a link " + shown(name) + " that leads out of it");
      } else if (!part.empty() && part != ".") {
        ++depth;
      }
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (::symlinkat(target, parent, parts.back().c_str()) != 0) {
      if (errno == EEXIST) return std::unexpected("the package holds " + shown(name) + " twice");
      return std::unexpected("cannot make the link " + shown(name) + ": " + errno_text(errno));
    }
    fs::path relative;
    for (const auto& part : parts) relative /= part;
    links_.push_back(std::move(relative));
    return {};
  }

  // Every link, followed to its end through whatever other links it meets, must stay inside.
  std::expected<void, std::string> check_links() const {
    const std::string top = root_.string();
    for (const auto& link : links_) {
      const std::string path = (root_ / link).string();
      std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
      if (!real) {
        return std::unexpected("the package holds a link " + shown(link.string()) + " that leads nowhere");
      }
      const std::string_view resolved = real.get();
      if (resolved != top && !(resolved.starts_with(top) && resolved[top.size()] == '/')) {
        return std::unexpected("the package holds a link " + shown(link.string()) + " that leads out of it");
      }
    }
    return {};
  }

  fs::path root_;
  int root_fd_;
  const InstallOptions& options_;
  std::uint64_t unpacked_ = 0;
  std::vector<fs::path> links_;
};

bool regular_file(const fs::path& path, bool executable) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!executable || (st.st_mode & S_IXUSR) != 0);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A new empty folder beside `folder`, named after it.
std::expected<fs::path, std::string> make_sibling(const fs::path& folder, std::string_view kind) {
  std::string pattern = (folder.parent_path() / ("." + folder.filename().string() + "." + std::string(kind) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int error = errno;
    return std::unexpected("the install folder " + folder.string() + " cannot be replaced: " +
                           errno_text(error) +
                           " (if kelvo was installed by a package manager, update it with that)");
  }
  return fs::path(pattern);
}

std::expected<void, std::string> swap_in(const fs::path& folder, const fs::path& fresh, bool exchange) {
  const fs::path parent = folder.parent_path();
  Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return std::unexpected("cannot open " + parent.string() + ": " + errno_text(errno));
  const std::string name = folder.filename().string();
  const std::string fresh_name = fresh.filename().string();
  if (exchange) {
    if (::renameat2(parent_fd.get(), fresh_name.c_str(), parent_fd.get(), name.c_str(), RENAME_EXCHANGE) == 0) {
      ::fsync(parent_fd.get());
      remove_quietly(fresh);  // now the old folder
      return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return std::unexpected("cannot put the new version in place: " + errno_text(errno));
    }
  }
  auto aside = make_sibling(folder, "old");
  if (!aside) return std::unexpected(aside.error());
  const std::string aside_name = aside->filename().string();
  if (::renameat(parent_fd.get(), name.c_str(), parent_fd.get(), aside_name.c_str()) != 0) {
    const int error = errno;
    remove_quietly(*aside);
    return std::unexpected("cannot move the old version aside: " + errno_text(error));
  }
  if (::renameat(parent_fd.get(), fresh_name.c_str(), parent_fd.get(), name.c_str()) != 0) {
    const int error = errno;
    if (::renameat(parent_fd.get(), aside_name.c_str(), parent_fd.get(), name.c_str()) != 0) {
      return std::unexpected("cannot put the new version in place (" + errno_text(error) +
                             ") nor the old one back: it is in " + aside->string());
    }
    return std::unexpected("cannot put the new version in place: " + errno_text(error));
  }
  ::fsync(parent_fd.get());
  remove_quietly(*aside);
  return {};
}

}  // namespace

std::expected<InstallTarget, std::string> running_install_target() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot find the running program: " + error.message());
  if (exe.string().ends_with(" (deleted)")) return std::unexpected("the running program's file was removed");
  return InstallTarget{exe.parent_path(), exe.filename()};
}

std::expected<void, std::string> install_package(const InstallTarget& target, std::string_view package,
                                                 const InstallOptions& options) {
  std::error_code error;
  const fs::path folder = fs::canonical(target.folder, error);
  if (error) return std::unexpected("cannot find the install folder " + target.folder.string() + ": " + error.message());
  if (target.program.empty() || target.program.is_absolute()) {
    return std::unexpected("the program's place in the install folder is not known");
  }
  if (!regular_file(folder / kInstallMarker, false)) {
    return std::unexpected(folder.string() + " was not made from a release package (it has no " +
                           std::string(kInstallMarker) + "); update kelvo the way it was installed");
  }
  struct stat old_folder{};
  if (::stat(folder.c_str(), &old_folder) != 0) {
    return std::unexpected("cannot read the install folder: " + errno_text(errno));
  }

  auto fresh = make_sibling(folder, "new");
  if (!fresh) return std::unexpected(fresh.error());
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    remove_quietly(*fresh);
    return std::unexpected(std::move(why));
  };
  Fd fresh_fd(::open(fresh->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fresh_fd) return fail("cannot open " + fresh->string() + ": " + errno_text(errno));
  if (::fchmod(fresh_fd.get(), old_folder.st_mode & 07777) != 0) {
    return fail("cannot set up " + fresh->string() + ": " + errno_text(errno));
  }
  Unpacker unpacker(*fresh, fresh_fd.get(), options);
  if (auto done = unpacker.unpack(package); !done) return fail(done.error());
  ::syncfs(fresh_fd.get());  // the files are on disk before they are swapped in
  if (!regular_file(*fresh / kInstallMarker, false)) {
    return fail("the package has no " + std::string(kInstallMarker));
  }
  if (!regular_file(*fresh / target.program, true)) {
    return fail("the package has no program " + target.program.string());
  }
  if (auto swapped = swap_in(folder, *fresh, options.exchange); !swapped) return fail(swapped.error());
  return {};
}

}  // namespace updater
