// The git identity of a working folder: the repository's root folder, its name and how its
// remote is known on the server ("host/path"), read from git's own files only. git is never
// run and the network is never touched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace agents {

struct GitIdentity {
  std::optional<std::string> repo;    // the root's name, else the working folder's name
  std::optional<std::string> remote;  // canonical remote address
  std::optional<std::string> root;    // the repository's root folder
  bool operator==(const GitIdentity&) const = default;
};

struct CachedIdentity {
  GitIdentity identity;
  std::int64_t computed_at = 0;
};

// Working-folder text (exactly as the transcript wrote it) to its identity.
using GitCache = std::unordered_map<std::string, CachedIdentity>;

inline constexpr std::int64_t kGitCacheMs = 600'000;
inline constexpr std::size_t kRemoteMaxUnits = 300;

// Folders under home that sync services own; a repository is never searched inside them.
inline constexpr std::array<std::string_view, 5> HOME_SYNC_FOLDERS = {
    "Desktop", "Documents", "Downloads", "Library/Mobile Documents", "Library/CloudStorage"};

// "host/path" of a remote address, whatever its protocol: the scp-like user@host:path form or
// an absolute URL with a host (user, password, port, query and fragment dropped), without a
// leading "ssh.", trailing slashes and one trailing ".git". None for file URLs, local paths and
// anything without a host. At most 300 UTF-16 units.
std::optional<std::string> canonical_remote(std::string_view url);

// Computes the identity of `cwd` from the files on disk; `home` is never searched, nor the
// file-system root, nor the sync folders under home.
GitIdentity compute_git_identity(std::string_view cwd, std::string_view home);

// The cached identity of `cwd`, computed and stored with `now` when missing. A hit does not
// renew the entry.
const GitIdentity& git_identity(GitCache& cache, const std::string& cwd, std::string_view home,
                                std::int64_t now);

// Drops every entry computed more than 600,000 ms before `now`.
void evict_git_cache(GitCache& cache, std::int64_t now);

}  // namespace agents
