#include "observe/desktop_entries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <limits>
#include <set>

namespace observe {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto at = text.find(separator);
    const std::string_view part = text.substr(0, at);
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// The shorter names a desktop id also answers to: the last one and two components of a
// reverse-DNS id of three or more, and both halves of a Snap id "<snap>_<app>".
std::vector<std::string> id_parts(std::string_view id) {
  std::vector<std::string> parts;
  const auto components = split(id, '.');
  if (components.size() >= 3) {
    const std::string_view last = components.back();
    parts.push_back(lower(last));
    const std::string_view two(components[components.size() - 2].data(),
                               static_cast<std::size_t>(last.data() + last.size() -
                                                        components[components.size() - 2].data()));
    parts.push_back(lower(two));
  } else if (id.find('.') == std::string_view::npos) {
    const auto underscore = id.find('_');
    if (underscore != std::string_view::npos && underscore > 0 && underscore + 1 < id.size()) {
      parts.push_back(lower(id.substr(0, underscore)));
      parts.push_back(lower(id.substr(underscore + 1)));
    }
  }
  return parts;
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The longest window name looked up; longer ones name no entry. Lower-cased on the stack, a
// lookup allocates nothing.
constexpr std::size_t kNameBytes = 256;

bool has(std::string_view categories, std::string_view word) {
  for (const auto part : split(categories, ';')) {
    if (part == word) return true;
  }
  return false;
}

bool has_any(std::string_view categories, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has(categories, w); });
}

apps::AppInfo info(apps::AppKind kind, std::optional<std::string> category, bool meeting = false) {
  apps::AppInfo out;
  out.kind = kind;
  out.category = std::move(category);
  out.meeting = meeting;
  return out;
}

}  // namespace

apps::AppInfo info_of_categories(std::string_view c) {
  using apps::AppKind;
  if (has(c, "TerminalEmulator")) return info(AppKind::Terminal, "code");
  if (has(c, "IDE")) return info(AppKind::Ide, "code");
  if (has(c, "TextEditor") && has(c, "Development")) return info(AppKind::Editor, "code");
  if (has(c, "WebBrowser")) return info(AppKind::Browser, std::nullopt);
  if (has(c, "FileManager")) return info(AppKind::FileManager, std::nullopt);
  if (has(c, "Email")) return info(AppKind::Other, "mail");
  if (has_any(c, {"Chat", "InstantMessaging", "IRCClient", "Telephony"})) {
    return info(AppKind::Other, "communication");
  }
  if (has(c, "VideoConference")) return info(AppKind::Other, "meeting", true);
  if (has(c, "WordProcessor")) return info(AppKind::Document, "writing");
  if (has_any(c, {"Spreadsheet", "Presentation"})) return info(AppKind::Document, "docs");
  if (has_any(c, {"Graphics", "2DGraphics", "3DGraphics", "VectorGraphics", "RasterGraphics",
                  "Photography", "Publishing", "AudioVideoEditing"})) {
    return info(AppKind::Document, "design");
  }
  if (has(c, "TextEditor")) return info(AppKind::Document, "writing");
  if (has(c, "ProjectManagement")) return info(AppKind::Other, "planning");
  if (has_any(c, {"Calendar", "ContactManagement"})) return info(AppKind::Other, "admin");
  if (has(c, "Office")) return info(AppKind::Document, "docs");
  if (has(c, "Development")) return info(AppKind::Other, "code");
  if (has_any(c, {"Settings", "System", "PackageManager", "Monitor", "HardwareSettings",
                  "DesktopSettings", "Security"})) {
    return info(AppKind::Other, "admin");
  }
  if (has_any(c, {"Video", "TV"})) return info(AppKind::Other, "video");
  return info(AppKind::Other, std::nullopt);
}

DesktopIndex::DesktopIndex(std::vector<DesktopEntry> entries) : entries_(std::move(entries)) {
  infos_.reserve(entries_.size());
  for (const auto& e : entries_) {
    apps::AppInfo i = info_of_categories(e.categories);
    if (!e.name.empty()) i.name = e.name;
    infos_.push_back(std::move(i));
  }
  // Shown entries first, each group in order of precedence: a key goes to the first entry that
  // has it, except that two entries of one group ending in the same name or starting the same
  // program leave that key to neither.
  std::vector<std::uint32_t> order(entries_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return !entries_[a].no_display && entries_[b].no_display;
  });
  for (const bool shown : {true, false}) {
    // The keys of parts and of programs given in this group.
    std::set<std::string> parts_now;
    std::set<std::string> programs_now;
    const auto add_once = [](Keys& keys, std::set<std::string>& now, std::string key,
                             std::uint32_t i) {
      if (key.empty()) return;
      if (auto it = keys.find(key); it != keys.end()) {
        if (it->second != i && now.contains(key)) it->second = kNone;
        return;
      }
      now.insert(key);
      keys.emplace(std::move(key), i);
    };
    for (const std::uint32_t i : order) {
      const DesktopEntry& e = entries_[i];
      if (e.no_display == shown) continue;
      by_id_exact_.try_emplace(e.id, i);
      if (!e.startup_wm_class.empty()) by_wm_class_.try_emplace(lower(e.startup_wm_class), i);
      by_id_.try_emplace(lower(e.id), i);
      for (auto& part : id_parts(e.id)) add_once(by_id_part_, parts_now, std::move(part), i);
      for (const auto& program : e.programs) add_once(by_program_, programs_now, lower(program), i);
    }
  }
}

const DesktopEntry* DesktopIndex::in(const std::vector<DesktopEntry>& entries, const Keys& keys,
                                     std::string_view key) {
  const auto it = keys.find(key);
  if (it == keys.end() || it->second == kNone) return nullptr;
  return &entries[it->second];
}

const DesktopEntry* DesktopIndex::for_window_name(std::string_view name) const {
  if (name.empty() || name.size() > kNameBytes || entries_.empty()) return nullptr;
  std::array<char, kNameBytes> buffer;
  std::transform(name.begin(), name.end(), buffer.begin(), ascii_lower);
  const std::string_view as_read(buffer.data(), name.size());
  // The same name without a ".desktop" ending, spaces as hyphens.
  std::array<char, kNameBytes> second_buffer;
  std::string_view plain = as_read;
  constexpr std::string_view kSuffix = ".desktop";
  if (plain.size() > kSuffix.size() && plain.ends_with(kSuffix)) plain.remove_suffix(kSuffix.size());
  std::transform(plain.begin(), plain.end(), second_buffer.begin(),
                 [](char c) { return c == ' ' ? '-' : c; });
  plain = std::string_view(second_buffer.data(), plain.size());

  for (const Keys* keys : {&by_wm_class_, &by_id_, &by_id_part_}) {
    if (const DesktopEntry* e = in(entries_, *keys, as_read)) return e;
    if (plain != as_read) {
      if (const DesktopEntry* e = in(entries_, *keys, plain)) return e;
    }
  }
  return nullptr;
}

const DesktopEntry* DesktopIndex::for_program(std::string_view name) const {
  if (name.empty() || name.size() > kNameBytes) return nullptr;
  std::array<char, kNameBytes> buffer;
  std::transform(name.begin(), name.end(), buffer.begin(), ascii_lower);
  return in(entries_, by_program_, std::string_view(buffer.data(), name.size()));
}

const DesktopEntry* DesktopIndex::entry(std::string_view id) const {
  return in(entries_, by_id_exact_, id);
}

std::optional<apps::AppInfo> DesktopIndex::find(std::string_view id) const {
  const auto it = by_id_exact_.find(id);
  if (it == by_id_exact_.end()) return std::nullopt;
  return infos_[it->second];
}

namespace {

// Never destroyed: the observer thread may still look up while the process exits.
std::atomic<std::shared_ptr<const DesktopIndex>>& current() {
  static auto* index = new std::atomic<std::shared_ptr<const DesktopIndex>>();
  return *index;
}

}  // namespace

std::shared_ptr<const DesktopIndex> current_desktop_index() { return current().load(); }

void publish_desktop_index(std::shared_ptr<const DesktopIndex> index) {
  apps::set_extra_apps(index);
  current().store(std::move(index));
}

}  // namespace observe
