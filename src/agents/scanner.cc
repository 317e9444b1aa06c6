#include "agents/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "base/clock.h"
#include "base/text.h"

namespace agents {
namespace {

struct ListedEntry {
  std::string name;
  unsigned char type;  // DT_* of the entry itself (a symbolic link is DT_LNK)
};

// An open folder with its entries in the order the file system lists them. Metadata of the
// entries is looked up relative to the open folder, so the path's prefix is not resolved again
// for every file. Opening is non-blocking and refuses anything but a folder; a folder that
// cannot be read has no entries.
class Folder {
 public:
  Folder(int parent_fd, const std::string& path) {
    int fd = ::openat(parent_fd, path.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) {
      ::close(fd);
      return;
    }
    while (dirent* entry = ::readdir(dir_)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
      }
      entries_.push_back({std::string(name), type});
    }
  }
  explicit Folder(const std::string& path) : Folder(AT_FDCWD, path) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (dir_ != nullptr) ::closedir(dir_);
  }

  const std::vector<ListedEntry>& entries() const { return entries_; }
  int fd() const { return dir_ != nullptr ? ::dirfd(dir_) : -1; }
  std::optional<FileStamp> stamp(const std::string& name) const {
    return dir_ != nullptr ? file_stamp_at(::dirfd(dir_), name) : std::nullopt;
  }

 private:
  DIR* dir_ = nullptr;
  std::vector<ListedEntry> entries_;
};

// The position of the dot before an extension "jsonl", or npos. A name that only starts with a
// dot (".jsonl") has no extension.
std::size_t jsonl_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "jsonl") {
    return std::string_view::npos;
  }
  return dot;
}

struct Candidate {
  std::string path;
  std::optional<std::string> id;  // Claude: the file name without its extension
  AgentKind agent;
  std::int64_t activity;
};

// Raises `activity` to the newest regular file in `folder` and in folders up to `depth` levels
// below it.
void newest_below(const Folder& folder, int depth, std::int64_t& activity) {
  for (const auto& entry : folder.entries()) {
    if (entry.type == DT_REG) {
      if (auto stamp = folder.stamp(entry.name); stamp && stamp->modified_ms > activity) {
        activity = stamp->modified_ms;
      }
    } else if (entry.type == DT_DIR && depth > 0) {
      newest_below(Folder(folder.fd(), entry.name), depth - 1, activity);
    }
  }
}

void claude_candidates(const std::string& root, std::int64_t cutoff,
                       std::vector<Candidate>& out) {
  Folder projects(root);
  for (const auto& project : projects.entries()) {
    if (project.type != DT_DIR) continue;
    const std::string path_prefix = join_path(root, project.name);
    const Folder folder(projects.fd(), project.name);
    const auto& entries = folder.entries();
    // Only a name listed as a folder (or a link to one) can hold a "subagents" folder; this
    // saves a failing open for every transcript without one.
    std::unordered_set<std::string_view> folders;
    for (const auto& entry : entries) {
      if (entry.type == DT_DIR || entry.type == DT_LNK) folders.insert(entry.name);
    }
    for (const auto& entry : entries) {
      std::size_t dot = jsonl_dot(entry.name);
      if (dot == std::string_view::npos) continue;
      auto stamp = folder.stamp(entry.name);
      if (!stamp) continue;
      std::int64_t activity = stamp->modified_ms;
      std::string_view stem = std::string_view(entry.name).substr(0, dot);
      if (folders.contains(stem)) {
        newest_below(Folder(folder.fd(), join_path(stem, "subagents")), 2, activity);
      }
      if (activity >= cutoff) {
        out.push_back({join_path(path_prefix, entry.name), engine::valid_utf8(stem),
                       AgentKind::Claude, activity});
      }
    }
  }
}

// "sessions/YYYY/MM/DD" of the UTC date of an instant.
std::string codex_day_folder(const std::string& codex_home, std::int64_t instant) {
  auto t = static_cast<std::time_t>(engine::split_instant(instant).seconds);
  std::tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) return {};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "sessions/%04d/%02d/%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday);
  return join_path(codex_home, buffer);
}

void codex_candidates(const std::string& codex_home, std::int64_t now, std::int64_t cutoff,
                      std::vector<Candidate>& out) {
  for (std::int64_t instant : {now - kDayMs, now, now + kDayMs}) {
    std::string path = codex_day_folder(codex_home, instant);
    if (path.empty()) continue;
    const Folder folder(path);
    for (const auto& entry : folder.entries()) {
      if (!engine::valid_utf8(entry.name).starts_with("rollout-")) continue;
      if (jsonl_dot(entry.name) == std::string_view::npos) continue;
      auto stamp = folder.stamp(entry.name);
      if (!stamp || stamp->modified_ms < cutoff) continue;
      out.push_back({join_path(path, entry.name), std::nullopt, AgentKind::Codex,
                     stamp->modified_ms});
    }
  }
}

std::optional<json::Ordered> parse_line(std::string_view line) {
  // A byte-order mark before the first line has always been tolerated here.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  auto value = json::parse_lenient(line);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Codex's index of thread names; for one id the newest "updated_at" wins, ties to the later
// line.
void refresh_thread_names(AgentScanState& state, const std::string& codex_home) {
  const std::string path = join_path(codex_home, "session_index.jsonl");
  auto stamp = file_stamp(path);
  if (!stamp || stamp == state.index_stamp) return;
  std::map<std::string, std::pair<std::string, std::string>> newest;  // id -> (updated, name)
  for (const auto& line : read_head_tail_lines(path, stamp->size)) {
    auto value = parse_line(line);
    if (!value) continue;
    auto id = json_str_field(*value, "id");
    auto name = json_str_field(*value, "thread_name");
    if (!id || !name) continue;
    std::string updated = json_str_field(*value, "updated_at").value_or("");
    auto [it, inserted] = newest.try_emplace(*id, updated, *name);
    if (!inserted && it->second.first <= updated) it->second = {std::move(updated), *name};
  }
  state.thread_names.clear();
  for (auto& [id, entry] : newest) state.thread_names.emplace(id, std::move(entry.second));
  state.index_stamp = stamp;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Sets `field` when the member gives a text; keeps it otherwise.
void take_when_present(std::optional<std::string>& field, const json::Ordered& value,
                       std::string_view key) {
  if (auto text = json_str_field(value, key)) field = std::move(text);
}

}  // namespace

std::optional<std::string> json_str_field(const json::Ordered& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  std::string_view trimmed = trim_space(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return engine::valid_utf8(trimmed);
}

void apply_transcript_line(AgentKind agent, std::string_view line, TranscriptInfo& info) {
  auto value = parse_line(line);
  if (!value || !value->is_object()) return;
  auto type_it = value->find("type");
  if (type_it == value->end() || !type_it->is_string()) return;
  const std::string& type = type_it->get_ref<const std::string&>();

  if (agent == AgentKind::Claude) {
    if (type == "user" || type == "assistant") {
      auto side = value->find("isSidechain");
      if (side != value->end() && side->is_boolean() && side->get<bool>()) return;
      take_when_present(info.cwd, *value, "cwd");
      take_when_present(info.branch, *value, "gitBranch");
      take_when_present(info.client_word, *value, "entrypoint");
    } else if (type == "summary") {
      take_when_present(info.summary, *value, "summary");
    } else if (type == "ai-title") {
      take_when_present(info.ai_title, *value, "aiTitle");
    } else if (type == "custom-title") {
      take_when_present(info.custom_title, *value, "customTitle");
    }
    return;
  }

  static const json::Ordered kNull;
  auto payload_it = value->find("payload");
  const json::Ordered& payload = payload_it == value->end() ? kNull : *payload_it;
  if (type == "session_meta") {
    if (info.session_id) return;
    info.session_id = json_str_field(payload, "id");
    if (!info.session_id) info.session_id = json_str_field(payload, "session_id");
    info.cwd = json_str_field(payload, "cwd");
    info.client_word = json_str_field(payload, "originator");
    if (payload.is_object()) {
      if (auto git = payload.find("git"); git != payload.end()) {
        info.branch = json_str_field(*git, "branch");
        auto url = json_str_field(*git, "repository_url");
        info.remote = url ? canonical_remote(*url) : std::nullopt;
      }
    }
  } else if (type == "turn_context") {
    take_when_present(info.cwd, payload, "cwd");
  }
}

AgentClient client_of(AgentKind agent, const std::optional<std::string>& word) {
  const std::string w = word ? engine::lower_case(*word) : std::string();
  if (agent == AgentKind::Claude) {
    if (w.empty() || w == "cli") return AgentClient::Terminal;
    if (contains(w, "desktop")) return AgentClient::Desktop;
    if (contains(w, "vscode") || contains(w, "jetbrains") || contains(w, "ide")) {
      return AgentClient::Editor;
    }
    return AgentClient::Other;
  }
  if (w.empty() || w == "codex-tui" || w == "codex_cli_rs") return AgentClient::Terminal;
  if (contains(w, "vscode")) return AgentClient::Editor;
  if (!contains(w, "exec") && (contains(w, "cli") || contains(w, "tui"))) {
    return AgentClient::Terminal;
  }
  return AgentClient::Other;
}

ScanFolders scan_folders(std::string home, const char* claude_config_dir,
                         const char* codex_home) {
  auto usable = [](const char* value) { return value != nullptr && value[0] == '/'; };
  ScanFolders folders;
  if (usable(claude_config_dir)) {
    folders.claude_roots.push_back(join_path(claude_config_dir, "projects"));
  }
  std::string own = join_path(join_path(home, ".claude"), "projects");
  if (folders.claude_roots.empty() ||
      path_components(folders.claude_roots.front()) != path_components(own)) {
    folders.claude_roots.push_back(std::move(own));
  }
  folders.codex_home = usable(codex_home) ? std::string(codex_home) : join_path(home, ".codex");
  folders.home = std::move(home);
  return folders;
}

std::vector<AgentContext> scan_agent_sessions(AgentScanState& state, const ScanFolders& folders,
                                              std::int64_t now) {
  const std::int64_t cutoff = now - kActivityWindowMs;
  std::vector<Candidate> candidates;
  for (const auto& root : folders.claude_roots) claude_candidates(root, cutoff, candidates);
  const std::size_t claude_count = candidates.size();
  codex_candidates(folders.codex_home, now, cutoff, candidates);
  if (candidates.size() > claude_count) refresh_thread_names(state, folders.codex_home);

  std::unordered_set<std::string_view> live;
  for (const auto& candidate : candidates) live.insert(candidate.path);
  std::erase_if(state.transcripts,
                [&](const auto& entry) { return !live.contains(entry.first); });
  evict_git_cache(state.git, now);

  std::vector<AgentContext> contexts;
  for (const auto& candidate : candidates) {
    auto stamp = file_stamp(candidate.path);
    if (!stamp) continue;
    auto [it, inserted] = state.transcripts.try_emplace(candidate.path);
    TranscriptEntry& entry = it->second;
    if (inserted) entry.agent = candidate.agent;
    if (entry.stamp != *stamp) {
      for (const auto& line : read_head_tail_lines(candidate.path, stamp->size)) {
        apply_transcript_line(entry.agent, line, entry.info);
      }
      entry.stamp = *stamp;
    }
    const TranscriptInfo& info = entry.info;
    AgentClient client = client_of(entry.agent, info.client_word);
    const std::optional<std::string>& id =
        candidate.agent == AgentKind::Claude ? candidate.id : info.session_id;
    if (!id || !info.cwd || client == AgentClient::Other) continue;

    std::optional<std::string> title;
    if (candidate.agent == AgentKind::Codex) {
      if (auto name = state.thread_names.find(*id); name != state.thread_names.end()) {
        title = name->second;
      }
    } else {
      title = info.custom_title ? info.custom_title
            : info.ai_title     ? info.ai_title
                                : info.summary;
    }
    const GitIdentity& identity = git_identity(state.git, *info.cwd, folders.home, now);
    contexts.push_back(AgentContext{
        .id = *id,
        .cwd = *info.cwd,
        .title = std::move(title),
        .repo = identity.repo,
        .remote = info.remote ? info.remote : identity.remote,
        .root = identity.root,
        .branch = info.branch,
        .lastActiveAt = candidate.activity,
        .agent = candidate.agent,
        .client = client,
    });
  }
  return contexts;
}

}  // namespace agents

namespace agents {

std::vector<AgentContext> scan_agent_sessions(AgentScanState& state, const std::string& home,
                                              std::int64_t now) {
  return scan_agent_sessions(
      state, scan_folders(home, std::getenv("CLAUDE_CONFIG_DIR"), std::getenv("CODEX_HOME")),
      now);
}

}  // namespace agents
