#include "agents/git_identity.h"

#include <sys/stat.h>

#include <ada.h>

#include <set>
#include <utility>
#include <vector>

#include "agents/files.h"
#include "base/text.h"

namespace agents {
namespace {

constexpr std::string_view kAzureHost = "dev.azure.com";

using Components = std::vector<std::string_view>;

bool starts_with_components(const Components& path, const Components& prefix) {
  if (prefix.size() > path.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

// The text of an absolute path given by its components ({"/", "a", "b"} is "/a/b").
std::string absolute_text(const Components& parts) {
  std::string out;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out += '/';
    out += parts[i];
  }
  return out.empty() ? std::string("/") : out;
}

bool in_sync_folder(const Components& cwd, std::string_view home) {
  for (std::string_view folder : HOME_SYNC_FOLDERS) {
    std::string joined = join_path(home, folder);
    if (starts_with_components(cwd, path_components(joined))) return true;
  }
  return false;
}

// The repository root: the nearest folder from cwd upward that holds ".git", stopping before
// home and before "/".
std::optional<std::string> find_root(std::string_view cwd, std::string_view home) {
  Components walk = path_components(cwd);
  const Components home_parts = path_components(home);
  while (true) {
    if (walk == home_parts) return std::nullopt;  // home itself is never searched
    if (walk.size() <= 1) return std::nullopt;  // "/" itself is never searched
    std::string folder = absolute_text(walk);
    struct stat st {};
    if (::stat(join_path(folder, ".git").c_str(), &st) == 0) return folder;
    walk.pop_back();
  }
}

// The git folder of a root: ".git" itself, or where a ".git" link file (worktree, submodule)
// points, followed by its "commondir".
std::optional<std::string> git_folder(const std::string& root) {
  std::string git_path = join_path(root, ".git");
  struct stat st {};
  if (::stat(git_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return git_path;
  auto link = read_to_string(git_path);
  if (!link) return std::nullopt;
  std::optional<std::string> folder;
  std::string_view rest = *link;
  while (true) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.starts_with("gitdir:")) {
      folder = join_path(root, trim_space(line.substr(7)));
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!folder) return std::nullopt;
  if (auto common = read_to_string(join_path(*folder, "commondir"))) {
    folder = join_path(*folder, trim_space(*common));
  }
  return folder;
}

// The address of the remote "origin", else of the first remote with an address.
std::optional<std::string> chosen_remote_url(std::string_view config) {
  std::vector<std::pair<std::string, std::string>> remotes;  // in order of first appearance
  std::set<std::string, std::less<>> named;                   // the names in `remotes`
  std::optional<std::string> current;
  while (!config.empty()) {
    std::size_t end = config.find('\n');
    std::string_view line = trim_space(config.substr(0, end));
    config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      current.reset();
      if (line.size() >= 11 && line.starts_with("[remote \"") && line.ends_with("\"]")) {
        current = std::string(line.substr(9, line.size() - 11));
      }
      continue;
    }
    if (!current || !line.starts_with("url")) continue;
    std::string_view after = trim_space(line.substr(3));
    if (after.empty() || after.front() != '=') continue;  // another key, such as "urlx"
    // The first address of a remote counts; a set keeps a config of many remotes cheap.
    if (named.insert(*current).second) {
      remotes.emplace_back(*current, std::string(trim_space(after.substr(1))));
    }
  }
  if (remotes.empty()) return std::nullopt;
  for (const auto& remote : remotes) {
    if (remote.first == "origin") return remote.second;
  }
  return remotes.front().second;
}

std::optional<std::string> remote_of_root(const std::string& root) {
  auto folder = git_folder(root);
  if (!folder) return std::nullopt;
  auto config = read_to_string(join_path(*folder, "config"));
  if (!config) return std::nullopt;
  auto url = chosen_remote_url(*config);
  if (!url) return std::nullopt;
  return canonical_remote(*url);
}

}  // namespace

std::optional<std::string> canonical_remote(std::string_view url) {
  const std::string valid = engine::valid_utf8(url);
  std::string_view s = trim_space(valid);
  std::string out;

  std::size_t colon = s.find(':');
  std::string_view before = colon == std::string_view::npos ? s : s.substr(0, colon);
  std::string_view after = colon == std::string_view::npos ? "" : s.substr(colon + 1);
  if (colon != std::string_view::npos && before.find('@') != std::string_view::npos &&
      before.find('/') == std::string_view::npos && !after.starts_with("//")) {
    out = std::string(before.substr(before.rfind('@') + 1)) + "/" + std::string(after);
  } else {
    auto parsed = ada::parse<ada::url_aggregator>(s);
    if (!parsed || parsed->get_protocol() == "file:") return std::nullopt;
    std::string_view host = parsed->get_hostname();
    if (host.empty()) return std::nullopt;
    out = std::string(host) + std::string(parsed->get_pathname());
  }

  if (out.starts_with("ssh.")) out.erase(0, 4);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.ends_with(".git")) out.resize(out.size() - 4);
  const std::string azure_v3 = std::string(kAzureHost) + "/v3/";
  if (out.starts_with(azure_v3)) out.erase(kAzureHost.size() + 1, 3);
  if (out.empty()) return std::nullopt;
  return engine::truncate_text(std::move(out), kRemoteMaxUnits);
}

GitIdentity compute_git_identity(std::string_view cwd, std::string_view home) {
  std::optional<std::string> root;
  if (cwd.starts_with("/") && !in_sync_folder(path_components(cwd), home)) {
    root = find_root(cwd, home);
  }
  if (!root) return {file_name_string(cwd), std::nullopt, std::nullopt};
  return {file_name_string(*root), remote_of_root(*root), engine::valid_utf8(*root)};
}

const GitIdentity& git_identity(GitCache& cache, const std::string& cwd, std::string_view home,
                                std::int64_t now) {
  auto it = cache.find(cwd);
  if (it == cache.end()) {
    it = cache.emplace(cwd, CachedIdentity{compute_git_identity(cwd, home), now}).first;
  }
  return it->second.identity;
}

void evict_git_cache(GitCache& cache, std::int64_t now) {
  std::erase_if(cache, [now](const auto& entry) {
    return now - entry.second.computed_at > kGitCacheMs;
  });
}

}  // namespace agents
