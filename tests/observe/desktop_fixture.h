// The fixture desktop entries of tests/observe/desktop_entries copied into a temporary data
// folder laid out as a desktop has it: the user's ($XDG_DATA_HOME), Flatpak's exports, the
// system's and snapd's, in that order of precedence. Made current for the test's lookups while
// the object lives.
#pragma once

#include <filesystem>
#include <vector>

#include "observe/desktop_entries.h"
#include "observe/desktop_files.h"
#include "support/temp_dir.h"

namespace testing_support {

class InstalledEntries {
 public:
  InstalledEntries() {
    const std::filesystem::path source = std::filesystem::path(KELVO_SOURCE_DIR) / "tests/observe/desktop_entries";
    std::filesystem::copy(source, root_.path(), std::filesystem::copy_options::recursive);
    for (const char* dir : {"home", "flatpak/exports/share", "system", "snap/desktop"}) {
      dirs_.push_back(root_ / dir / "applications");
    }
    observe::publish_desktop_index(observe::read_desktop_index(dirs_));
  }
  ~InstalledEntries() { observe::publish_desktop_index(nullptr); }
  InstalledEntries(const InstalledEntries&) = delete;
  InstalledEntries& operator=(const InstalledEntries&) = delete;

  const std::vector<std::filesystem::path>& dirs() const { return dirs_; }
  const std::filesystem::path& home() const { return dirs_.front(); }

 private:
  TempDir root_;
  std::vector<std::filesystem::path> dirs_;
};

}  // namespace testing_support
