// The installed desktop entries read from disk: the folders that hold them, one file's text read
// with GLib's key-file reader, the index of every entry, and a watch that reads them again when
// they change and makes the new index current. Flatpak and Snap export their applications' entries
// into folders of $XDG_DATA_DIRS, so those come along.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "observe/desktop_entries.h"

namespace observe {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The "applications" folders, most important first: under $XDG_DATA_HOME (else
// $HOME/.local/share), then under each folder of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share). Relative paths are ignored, each folder is named once.
std::vector<std::filesystem::path> application_dirs(const EnvLookup& env);
// The same from the process's environment.
std::vector<std::filesystem::path> application_dirs();

// One file's text as an entry. Hidden: Hidden=true, the entry is deleted and hides the entries of
// its id in less important folders. Broken: not a key file, no [Desktop Entry] group, a Type other
// than Application, or no Name; such a file counts as absent. NoDisplay=true entries stay usable
// (a window can still belong to them) but lose to shown entries.
enum class EntryState { Usable, Hidden, Broken };
struct ParsedEntry {
  EntryState state = EntryState::Broken;
  DesktopEntry entry;
};
ParsedEntry parse_desktop_entry(std::string id, std::string_view text);

// The base name of the program a command line (Exec) starts: past "env" and its settings, the
// --command of "flatpak run"; none for a shell or interpreter, which names no application.
std::optional<std::string> exec_program(std::string_view exec);

// Every usable entry under the folders, in order of precedence. An entry's desktop id is its
// path under its folder with "/" as "-", without ".desktop"; the most important folder's file of
// an id wins. Files that are not regular, are larger than 256 KiB or are broken are skipped, as
// are folders deeper than 4 levels; at most 20000 files are read.
std::vector<DesktopEntry> read_desktop_entries(const std::vector<std::filesystem::path>& dirs);
std::shared_ptr<const DesktopIndex> read_desktop_index(const std::vector<std::filesystem::path>& dirs);

// Watches the folders (each one itself, also while it does not exist yet) from the thread-default
// main context of the thread that starts it. After a change and `settle_ms` without another, it
// reads the entries again on a worker thread, publishes the new index
// (observe::publish_desktop_index) and then calls `on_published` on that main context. The
// observer never waits for it.
class DesktopEntriesWatch {
 public:
  struct Options {
    std::vector<std::filesystem::path> dirs;
    unsigned settle_ms = 1000;
    std::function<void()> on_published;
  };
  static std::unique_ptr<DesktopEntriesWatch> start(Options options);
  ~DesktopEntriesWatch();
  DesktopEntriesWatch(const DesktopEntriesWatch&) = delete;
  DesktopEntriesWatch& operator=(const DesktopEntriesWatch&) = delete;

  struct State;

 private:
  explicit DesktopEntriesWatch(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace observe
