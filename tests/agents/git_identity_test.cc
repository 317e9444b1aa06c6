#include "agents/git_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agents_fixture.h"

namespace agents {
namespace {

using agents_test::git;
using agents_test::Sandbox;
using agents_test::write_file;
namespace fs = std::filesystem;

struct RemoteCase {
  const char* url;
  std::optional<std::string> expected;
};

TEST(CanonicalRemote, Table) {
  const RemoteCase cases[] = {
      {"git@github.com:acme/widget.git", "github.com/acme/widget"},
      {"  git@github.com:acme/widget.git\n", "github.com/acme/widget"},
      {"https://github.com/acme/widget.git/", "github.com/acme/widget"},
      {"https://alice:s3cret@GitHub.COM:8443/acme/widget.git", "github.com/acme/widget"},
      {"https://example.com/acme/widget?x=1#top", "example.com/acme/widget"},
      {"ssh://git@github.com/acme/widget.git", "github.com/acme/widget"},
      {"ssh://git@github.com:2222/acme/widget.git", "github.com/acme/widget"},
      {"ssh://git@ssh.github.com:443/acme/widget.git", "github.com/acme/widget"},
      {"git+ssh://git@gitlab.example/group/sub/widget.git", "gitlab.example/group/sub/widget"},
      {"https://bücher.example/acme/widget", "xn--bcher-kva.example/acme/widget"},
      // One ".git" only, after the trailing slashes.
      {"git@github.com:acme/widget.git.git//", "github.com/acme/widget.git"},
      // A path after ":" that begins with "//" is not the short form; as a URL it is invalid.
      {"git@host://acme/widget", std::nullopt},
      // Azure DevOps: the SSH form loses "ssh." and "v3/", the HTTPS form keeps "_git".
      {"git@ssh.dev.azure.com:v3/org/proj/repo", "dev.azure.com/org/proj/repo"},
      {"https://org@dev.azure.com/org/proj/_git/repo", "dev.azure.com/org/proj/_git/repo"},
      {"file:///srv/git/widget.git", std::nullopt},
      {"file://server/srv/git/widget.git", std::nullopt},
      {"/srv/git/widget.git", std::nullopt},
      {"../widget.git", std::nullopt},
      {"H:acme/widget", std::nullopt},
      {"mailto:alice@example.com", std::nullopt},
      {"https://github.com/", "github.com"},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_remote(c.url), c.expected) << "url: " << c.url;
  }
}

TEST(CanonicalRemote, CutTo300Units) {
  std::string path(400, 'a');
  auto remote = canonical_remote("git@h.example:" + path);
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->starts_with("h.example/aaa"));
  EXPECT_TRUE(remote->ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(remote->size(), 299u + 3u);  // 299 ASCII units and the ellipsis
}

class GitIdentityTest : public ::testing::Test {
 protected:
  fs::path home() const { return box.home(); }
  std::string home_text() const { return box.home_text(); }

  // A repository made by git, with remotes added in the given order.
  fs::path make_repo(const fs::path& folder,
                     const std::vector<std::pair<std::string, std::string>>& remotes = {}) {
    fs::create_directories(folder);
    EXPECT_EQ(git({"init", "-q"}, folder, home()), 0);
    for (const auto& [name, url] : remotes) {
      EXPECT_EQ(git({"remote", "add", name, url}, folder, home()), 0);
    }
    return folder;
  }

  Sandbox box;
};

TEST_F(GitIdentityTest, PlainCloneFoundFromADeepFolder) {
  fs::path origin = box.root() / "srv" / "widget.git";
  fs::create_directories(origin);
  ASSERT_EQ(git({"init", "-q", "--bare"}, origin, home()), 0);
  fs::path src = home() / "src";
  fs::create_directories(src);
  ASSERT_EQ(git({"clone", "-q", origin.string(), "widget"}, src, home()), 0);
  fs::path clone = src / "widget";
  // A local path as remote has no host.
  fs::create_directories(clone / "lib" / "deep");
  GitIdentity local = compute_git_identity((clone / "lib" / "deep").string(), home_text());
  EXPECT_EQ(local, (GitIdentity{"widget", std::nullopt, clone.string()}));

  ASSERT_EQ(git({"remote", "add", "fork", "git@github.com:alice/widget.git"}, clone, home()), 0);
  ASSERT_EQ(git({"remote", "set-url", "origin", "https://github.com/acme/widget.git"}, clone,
                home()),
            0);
  GitIdentity identity = compute_git_identity((clone / "lib" / "deep").string(), home_text());
  EXPECT_EQ(identity, (GitIdentity{"widget", "github.com/acme/widget", clone.string()}));
}

TEST_F(GitIdentityTest, OriginElseTheFirstRemote) {
  fs::path a = make_repo(home() / "a", {{"upstream", "git@github.com:up/a.git"},
                                        {"origin", "git@github.com:me/a.git"}});
  EXPECT_EQ(compute_git_identity(a.string(), home_text()).remote, "github.com/me/a");

  fs::path b = make_repo(home() / "b", {{"upstream", "git@github.com:up/b.git"},
                                        {"fork", "git@github.com:me/b.git"}});
  // A second address of the same remote does not count.
  ASSERT_EQ(git({"remote", "set-url", "--add", "upstream", "git@github.com:other/b.git"}, b,
                home()),
            0);
  EXPECT_EQ(compute_git_identity(b.string(), home_text()).remote, "github.com/up/b");

  fs::path c = make_repo(home() / "c");
  EXPECT_EQ(compute_git_identity(c.string(), home_text()),
            (GitIdentity{"c", std::nullopt, c.string()}));
}

// The configuration reader on hand-written files: sections, keys and spacing.
TEST_F(GitIdentityTest, ConfigurationLines) {
  struct Case {
    const char* config;
    std::optional<std::string> remote;
  };
  const Case cases[] = {
      {"[remote \"origin\"]\n\turl = git@h.example:o/r.git\n", "h.example/o/r"},
      {"[remote \"origin\"]\n  url=git@h.example:o/r.git  \r\n", "h.example/o/r"},
      // "urlx" is another key; "URL" is another key (case counts).
      {"[remote \"origin\"]\nurlx = git@h.example:x/x\nURL = git@h.example:y/y\n"
       "url = git@h.example:o/r\n",
       "h.example/o/r"},
      // A url outside a remote section, or after another section, does not count.
      {"url = git@h.example:no/no\n[core]\nurl = git@h.example:no/no\n", std::nullopt},
      {"[remote \"up\"]\nurl = git@h.example:u/u\n[branch \"main\"]\nurl = git@h.example:b/b\n"
       "[remote \"origin\"]\n",
       "h.example/u/u"},
      // Section names compared exactly.
      {"[Remote \"origin\"]\nurl = git@h.example:o/r\n", std::nullopt},
      {"[remote \"origin\"]\nurl = /srv/local/path.git\n", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path root = home() / "cfg" / std::to_string(n++);
    write_file(root / ".git" / "config", c.config);
    EXPECT_EQ(compute_git_identity(root.string(), home_text()).remote, c.remote)
        << "config: " << c.config;
  }
}

TEST_F(GitIdentityTest, WorktreeReadsTheCommonConfiguration) {
  fs::path main = make_repo(home() / "code" / "main", {{"origin", "git@github.com:acme/w.git"}});
  ASSERT_EQ(git({"commit", "-q", "--allow-empty", "-m", "first"}, main, home()), 0);
  ASSERT_EQ(git({"worktree", "add", "-q", "-b", "feature", "../feature"}, main, home()), 0);
  fs::path feature = home() / "code" / "feature";
  ASSERT_TRUE(fs::is_regular_file(feature / ".git"));
  EXPECT_EQ(compute_git_identity((feature / "src").string(), home_text()),
            (GitIdentity{"feature", "github.com/acme/w", feature.string()}));

  // The relative form: "gitdir:" relative to the worktree root, "commondir" relative to that.
  write_file(feature / ".git", "gitdir: ../main/.git/worktrees/feature\n");
  EXPECT_EQ(compute_git_identity(feature.string(), home_text()).remote, "github.com/acme/w");

  // Without a "gitdir:" line there is a root but no remote.
  write_file(feature / ".git", "nothing here\n");
  EXPECT_EQ(compute_git_identity(feature.string(), home_text()),
            (GitIdentity{"feature", std::nullopt, feature.string()}));
}

TEST_F(GitIdentityTest, SyncFoldersAreNeverSearched) {
  make_repo(home() / "Documents" / "widget", {{"origin", "git@h.example:a/widget"}});
  make_repo(home() / "Library" / "CloudStorage" / "Drive" / "widget");
  fs::path near = make_repo(home() / "Documents2" / "widget", {{"origin", "git@h.example:a/w"}});

  EXPECT_EQ(compute_git_identity((home() / "Documents" / "widget").string(), home_text()),
            (GitIdentity{"widget", std::nullopt, std::nullopt}));
  EXPECT_EQ(compute_git_identity((home() / "Library/CloudStorage/Drive/widget/src").string(),
                                 home_text()),
            (GitIdentity{"src", std::nullopt, std::nullopt}));
  // Compared by components: "Documents2" is not inside "Documents".
  EXPECT_EQ(compute_git_identity(near.string(), home_text()).root, near.string());
}

TEST_F(GitIdentityTest, TheWalkStopsAtHome) {
  make_repo(home(), {{"origin", "git@h.example:dotfiles"}});  // a repository of the whole home
  fs::create_directories(home() / "project" / "src");
  EXPECT_EQ(compute_git_identity((home() / "project" / "src").string(), home_text()),
            (GitIdentity{"src", std::nullopt, std::nullopt}));
  EXPECT_EQ(compute_git_identity(home_text(), home_text()),
            (GitIdentity{"alice", std::nullopt, std::nullopt}));
  // Home written with a trailing slash is the same folder.
  EXPECT_EQ(compute_git_identity(home_text() + "/", home_text()).root, std::nullopt);
}

TEST_F(GitIdentityTest, OutsideHomeTheWalkGoesUp) {
  fs::path repo = make_repo(box.root() / "opt" / "src" / "widget");
  fs::path lib = repo / "lib";
  fs::create_directories(lib);
  EXPECT_EQ(compute_git_identity(lib.string(), home_text()).root, repo.string());
  // Relative folders and "/" have no root.
  EXPECT_EQ(compute_git_identity("opt/src/widget", home_text()),
            (GitIdentity{"widget", std::nullopt, std::nullopt}));
  EXPECT_EQ(compute_git_identity("/", home_text()), GitIdentity{});
}

TEST_F(GitIdentityTest, CacheLivesTenMinutesFromItsComputation) {
  fs::path repo = make_repo(home() / "w", {{"origin", "git@h.example:old/w"}});
  GitCache cache;
  const std::int64_t t = 1'000'000'000;
  EXPECT_EQ(git_identity(cache, repo.string(), home_text(), t).remote, "h.example/old/w");
  ASSERT_EQ(git({"remote", "set-url", "origin", "git@h.example:new/w"}, repo, home()), 0);

  evict_git_cache(cache, t + 600'000);
  EXPECT_EQ(git_identity(cache, repo.string(), home_text(), t + 600'000).remote,
            "h.example/old/w");  // a hit does not renew the entry
  evict_git_cache(cache, t + 600'001);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(git_identity(cache, repo.string(), home_text(), t + 600'001).remote,
            "h.example/new/w");
}

}  // namespace
}  // namespace agents
