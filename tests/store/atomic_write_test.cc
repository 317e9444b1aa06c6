#include "store/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "store/load.h"
#include "store/store.h"
#include "support/store_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::Replace;
using store::write_file_atomic;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

struct stat lstat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Files written past `bytes` fail with EFBIG while it lives: a write cut short halfway.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST(AtomicWrite, SwapLeavesTheNewVersionLiveAndTheOldBesideIt) {
  TempDir dir;
  const fs::path path = dir / "state.json";
  const fs::path tmp = dir / "state.json.tmp";
  ASSERT_TRUE(write_file_atomic(path, "one", Replace::Swap));
  EXPECT_EQ(read_text(path), "one");
  EXPECT_FALSE(fs::exists(tmp));  // nothing to swap with: renamed

  ASSERT_TRUE(write_file_atomic(path, "two, longer", Replace::Swap));
  EXPECT_EQ(read_text(path), "two, longer");
  EXPECT_EQ(read_text(tmp), "one");
  // From here on the two files take turns, written over in place and never made anew: the
  // file open as the temporary one becomes the live one.
  for (const std::string text : {"3", "four", "five and more"}) {
    const int held = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string previous = read_text(path);
    ASSERT_TRUE(write_file_atomic(path, text, Replace::Swap));
    EXPECT_EQ(read_text(path), text);
    EXPECT_EQ(read_text(tmp), previous);
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_ino, lstat_of(path).st_ino);
    ::close(held);
  }
  for (const auto& p : {path, tmp}) {
    EXPECT_EQ(lstat_of(p).st_mode & 07777, 0600u) << p;
    EXPECT_EQ(lstat_of(p).st_nlink, 1u) << p;
  }
}

// Written over in place, only the pages that differ are rewritten: whatever the old and the new
// lengths and wherever they differ, the file ends up holding exactly the new bytes.
TEST(AtomicWrite, WritingOverInPlaceLeavesExactlyTheNewBytes) {
  const std::string pages(3 * 4096 + 100, 'a');
  std::string second_page_changed = pages;
  second_page_changed[4096 + 7] = 'B';
  std::string last_byte_changed = pages;
  last_byte_changed.back() = 'Z';
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
  };
  const std::vector<Case> cases = {
      {"the same bytes", pages, pages},
      {"one byte of the second page", pages, second_page_changed},
      {"the last byte", pages, last_byte_changed},
      {"cut by two pages", pages, pages.substr(0, 4096 + 50)},
      {"cut inside the first page", pages, "{}"},
      {"grown by pages", "{}", pages + pages},
      {"same start, longer", pages, pages + "tail"},
      {"emptied", pages, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "state.json";
    const fs::path tmp = dir / "state.json.tmp";
    ASSERT_TRUE(write_file_atomic(path, c.old_text, Replace::Swap));
    ASSERT_TRUE(write_file_atomic(path, "between", Replace::Swap));
    const ino_t old_file = lstat_of(tmp).st_ino;
    const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.c_str(), long_ago, 0), 0);
    ASSERT_TRUE(write_file_atomic(path, c.new_text, Replace::Swap));
    EXPECT_EQ(lstat_of(path).st_ino, old_file);  // written over, not made anew
    EXPECT_TRUE(read_text(path) == c.new_text) << read_text(path).size() << " bytes";
    EXPECT_EQ(read_text(tmp), "between");
    // Bytes it already held are not written again: the file is not even touched.
    EXPECT_EQ(lstat_of(path).st_mtim.tv_sec == 1'000'000'000, c.old_text == c.new_text);
  }
}

// A write cut short (as by a crash, here by the file size limit) leaves the file as it was,
// whether the temporary file was being made or written over; the next write completes.
TEST(AtomicWrite, AnInterruptedWriteNeverChangesTheFile) {
  const std::string before(3000, 'a');
  const std::string after(9000, 'b');
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "temporary file written over" : "temporary file made");
    TempDir dir;
    const fs::path path = dir / "state.json";
    const fs::path tmp = dir / "state.json.tmp";
    if (beside) {
      ASSERT_TRUE(write_file_atomic(path, std::string(3000, 'z'), Replace::Swap));
    }
    ASSERT_TRUE(write_file_atomic(path, before, Replace::Swap));
    ASSERT_EQ(fs::exists(tmp), beside);
    const ino_t live = lstat_of(path).st_ino;
    {
      FileSizeLimit limit(4096);
      EXPECT_FALSE(write_file_atomic(path, after, Replace::Swap));
    }
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(lstat_of(path).st_ino, live);
    EXPECT_EQ(read_text(tmp).substr(0, 4096), after.substr(0, 4096));  // half written

    ASSERT_TRUE(write_file_atomic(path, after, Replace::Swap));
    EXPECT_EQ(read_text(path), after);
    EXPECT_EQ(read_text(tmp), before);
  }
}

// What a stopped write leaves in the temporary file is never read as the state.
TEST(AtomicWrite, ALeftoverTemporaryFileIsNotReadAsState) {
  TempDir dir;
  store::Store store = testing_support::store_in(dir.path());
  store.dirty = true;
  ASSERT_TRUE(store.save());
  store.state.prefs.paused = true;
  store.dirty = true;
  ASSERT_TRUE(store.save());
  const std::string saved = engine::write_state(store.state);
  ASSERT_EQ(read_text(store.dir / "state.json"), saved);
  ASSERT_TRUE(fs::exists(store.dir / "state.json.tmp"));
  write_text(store.dir / "state.json.tmp", saved.substr(0, saved.size() / 2));

  const engine::State loaded = store::load_state(store.dir, 1);
  EXPECT_EQ(engine::write_state(loaded), saved);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(store.dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"history", "state.json", "state.json.tmp"}));

  store::Store next;
  next.dir = store.dir;
  next.history_dir = store.history_dir;
  next.state = loaded;
  next.state.prefs.paused = false;
  next.dirty = true;
  ASSERT_TRUE(next.save());
  EXPECT_EQ(read_text(store.dir / "state.json"), engine::write_state(next.state));
}

int swap_error = 0;
int failing_swap(int, const char*, const char*) { return swap_error; }

// Where the folder cannot swap names, the written temporary file is renamed into place, as
// without the swap; another failure of the swap fails the write and leaves the file.
TEST(AtomicWrite, WithoutTheSwapTheFileIsRenamedIntoPlace) {
  for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    TempDir dir;
    const fs::path path = dir / "state.json";
    const fs::path tmp = dir / "state.json.tmp";
    ASSERT_TRUE(write_file_atomic(path, "one", Replace::Swap));
    ASSERT_TRUE(write_file_atomic(path, "two", Replace::Swap));
    ASSERT_TRUE(fs::exists(tmp));
    swap_error = error;
    ASSERT_TRUE(store::write_file_swapped(path, "three", failing_swap));
    EXPECT_EQ(read_text(path), "three");
    EXPECT_FALSE(fs::exists(tmp));
    const ino_t third = lstat_of(path).st_ino;
    ASSERT_TRUE(store::write_file_swapped(path, "four", failing_swap));  // made anew
    EXPECT_EQ(read_text(path), "four");
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_NE(lstat_of(path).st_ino, third);
    EXPECT_EQ(lstat_of(path).st_mode & 07777, 0600u);
  }
  TempDir dir;
  const fs::path path = dir / "state.json";
  ASSERT_TRUE(write_file_atomic(path, "one", Replace::Swap));
  swap_error = EIO;
  EXPECT_FALSE(store::write_file_swapped(path, "two", failing_swap));
  EXPECT_EQ(read_text(path), "one");
}

// The temporary file is written over only when it is a plain file of ours, 0600, with no other
// name; anything else in its place is removed (never followed) and a new file is made. What a
// link led to is left as it was.
TEST(AtomicWrite, OnlyAPlainPrivateTemporaryFileIsWrittenOver) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& tmp, const fs::path& outside)> make;
  };
  const std::vector<Case> cases = {
      {"a link to a file", [](const fs::path& tmp, const fs::path& other) { fs::create_symlink(other, tmp); }},
      {"a link to nothing",
       [](const fs::path& tmp, const fs::path& other) {
         fs::create_symlink(other.parent_path() / "nowhere", tmp);
       }},
      {"a second name of a file",
       [](const fs::path& tmp, const fs::path& other) { fs::create_hard_link(other, tmp); }},
      {"a file open to others",
       [](const fs::path& tmp, const fs::path&) {
         write_text(tmp, "old");
         ASSERT_EQ(::chmod(tmp.c_str(), 0644), 0);
       }},
      {"a FIFO", [](const fs::path& tmp, const fs::path&) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
  };
  for (const Replace how : {Replace::Swap, Replace::Rename}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (how == Replace::Swap ? ", swap" : ", rename"));
      TempDir dir;
      const fs::path path = dir / "state.json";
      const fs::path tmp = dir / "state.json.tmp";
      const fs::path outside = dir / "outside";
      write_text(outside, "keep");
      ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);  // ours and private: only its name is wrong
      ASSERT_TRUE(write_file_atomic(path, "one", how));
      c.make(tmp, outside);

      ASSERT_TRUE(write_file_atomic(path, "two", how));
      EXPECT_EQ(read_text(path), "two");
      EXPECT_EQ(lstat_of(path).st_mode & 07777, 0600u);
      EXPECT_EQ(read_text(outside), "keep");
      EXPECT_EQ(lstat_of(outside).st_mode & 07777, 0600u);
      EXPECT_EQ(lstat_of(outside).st_nlink, 1u);
      EXPECT_FALSE(fs::exists(dir / "nowhere"));
      if (how == Replace::Swap) {
        const struct stat st = lstat_of(tmp);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_text(tmp), "one");
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
      }
    }
  }
}

TEST(AtomicWrite, AFolderInTheWayFailsTheWrite) {
  for (const Replace how : {Replace::Swap, Replace::Rename}) {
    TempDir dir;
    const fs::path path = dir / "state.json";
    ASSERT_TRUE(write_file_atomic(path, "one", how));
    fs::create_directory(dir / "state.json.tmp");
    EXPECT_FALSE(write_file_atomic(path, "two", how));
    EXPECT_EQ(read_text(path), "one");
  }
}

}  // namespace
