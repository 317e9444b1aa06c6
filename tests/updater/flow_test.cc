// The update flow against a scripted updater and a recording desktop side.
#include "updater/flow.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "updater/fakes.h"

namespace updater {
namespace {

using updater_test::FakeUi;
using updater_test::Log;
using Clock = std::chrono::steady_clock;

Release release(std::string version) { return Release{std::move(version), "", "", "https://x/p.tar.gz", ""}; }

// Both channels' answers and the outcome of each later step; every call is logged.
struct Script {
  ChannelAnswer stable = std::nullopt;
  ChannelAnswer beta = std::nullopt;
  std::optional<std::string> build_error;       // the stable updater cannot be built
  std::optional<std::string> beta_build_error;  // the beta updater cannot be built
  std::expected<std::string, std::string> download = std::string("package bytes");
  std::expected<void, std::string> verify{};
  std::expected<void, std::string> install{};
};

class ScriptedUpdater final : public Updater {
 public:
  ScriptedUpdater(std::shared_ptr<Script> script, std::shared_ptr<Log> log, bool beta)
      : script_(std::move(script)), log_(std::move(log)), beta_(beta) {}
  std::expected<std::optional<Release>, std::string> check() override {
    log_->add(beta_ ? "check beta" : "check stable");
    return beta_ ? script_->beta : script_->stable;
  }
  std::expected<std::string, std::string> download(const Release& r) override {
    log_->add("download " + r.version);
    return script_->download;
  }
  std::expected<void, std::string> verify(const Release& r, std::string_view bytes) override {
    log_->add("verify " + r.version + " " + std::string(bytes));
    return script_->verify;
  }
  std::expected<void, std::string> install(const Release& r, std::string_view) override {
    log_->add("install " + r.version);
    return script_->install;
  }
  std::string restart() override {
    log_->add("restart");
    return "not in a test";
  }

 private:
  std::shared_ptr<Script> script_;
  std::shared_ptr<Log> log_;
  bool beta_;
};

class FlowTest : public ::testing::Test {
 protected:
  FlowTest() {
    ui->flow = flow;
  }

  FlowSettings settings() {
    FlowSettings s;
    s.current_version = "2.3.0";
    s.maker_domain = "kelvo.example";
    s.beta_endpoint = beta_endpoint("releases.kelvo.example");
    s.make_updater = [script = script, log = log](const std::optional<std::vector<std::string>>& endpoints)
        -> std::expected<std::unique_ptr<Updater>, std::string> {
      const bool beta = endpoints.has_value();
      if (beta) {
        log->add("build beta " + endpoints->at(0));
        if (script->beta_build_error) return std::unexpected(*script->beta_build_error);
      } else {
        log->add("build stable");
        if (script->build_error) return std::unexpected(*script->build_error);
      }
      return std::make_unique<ScriptedUpdater>(script, log, beta);
    };
    s.write_error = [log = log](std::string_view line) { log->add("stderr: " + std::string(line)); };
    return s;
  }

  std::vector<std::string> events_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log->events()) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }

  // A round of the loop whose wait is already over, or one that waits up to the full period.
  Wake::Reason timed_out_round() { return flow->loop_round([] { return Clock::now() - kLoopPeriod; }); }
  Wake::Reason waiting_round() { return flow->loop_round([] { return Clock::now(); }); }

  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>(log);
  std::shared_ptr<Flow> flow = Flow::create(settings(), ui);
};

TEST(ChannelChoice, Table) {
  using Answer = ChannelAnswer;
  const Answer error = std::unexpected(std::string("stable failed"));
  const Answer none = std::nullopt;
  auto found = [](const char* v) -> Answer { return release(v); };
  struct Case {
    const char* name;
    Answer stable;
    std::optional<Release> beta;
    Answer chosen;
  };
  const Case cases[] = {
      {"error, no beta", error, std::nullopt, error},
      {"error, beta update", error, release("2.5.0-beta.1"), found("2.5.0-beta.1")},
      {"none, beta update", none, release("2.5.0-beta.1"), found("2.5.0-beta.1")},
      {"none, none", none, std::nullopt, none},
      {"update, none", found("2.4.0"), std::nullopt, found("2.4.0")},
      {"beta greater", found("2.4.0"), release("2.5.0-beta.1"), found("2.5.0-beta.1")},
      {"stable release above its pre-release", found("2.5.0"), release("2.5.0-beta.3"), found("2.5.0")},
      {"equal versions", found("2.5.0"), release("2.5.0"), found("2.5.0")},
      {"stable greater", found("2.6.0"), release("2.5.0-beta.9"), found("2.6.0")},
      {"build metadata counts", found("2.5.0"), release("2.5.0+2"), found("2.5.0+2")},
      {"pre-release numbers by value", found("2.5.0-beta.9"), release("2.5.0-beta.10"), found("2.5.0-beta.10")},
      {"only beta parses", found("2.5"), release("2.5.0-beta.1"), found("2.5.0-beta.1")},
      {"only stable parses", found("2.4.0"), release("v2.5.0"), found("2.4.0")},
      {"neither parses", found("latest"), release("newest"), found("latest")},
  };
  for (const auto& c : cases) {
    const Answer chosen = choose(c.stable, c.beta);
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
    if (!chosen) {
      EXPECT_EQ(chosen.error(), c.chosen.error()) << c.name;
      continue;
    }
    ASSERT_EQ(chosen->has_value(), c.chosen->has_value()) << c.name;
    if (*chosen) {
      EXPECT_EQ((*chosen)->version, (*c.chosen)->version) << c.name;
    }
  }
}

TEST_F(FlowTest, BetaOffChecksTheStableChannelOnly) {
  script->stable = std::unexpected(std::string("offline"));
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  EXPECT_EQ(log->events(), (std::vector<std::string>{"beta read", "build stable", "check stable",
                                                     "stderr: kelvo: update check failed: offline"}));
}

TEST_F(FlowTest, BetaOnAsksTheBetaTemplateBesideStable) {
  ui->beta = true;
  script->stable = release("2.4.0");
  script->beta = release("2.5.0-beta.1");
  const auto found = flow->check_for_update();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, "2.5.0-beta.1");
  EXPECT_EQ(events_with("build beta"),
            std::vector<std::string>{
                "build beta https://releases.kelvo.example/kelvo/desktop/releases/v2/beta/{{target}}/{{arch}}/latest.json"});
  EXPECT_EQ(flow->pending().version(), "2.5.0-beta.1");
}

TEST_F(FlowTest, BetaFailureNeverHidesAStableUpdate) {
  ui->beta = true;
  script->stable = release("2.4.0");
  for (const bool build_fails : {false, true}) {
    SCOPED_TRACE(build_fails ? "beta updater cannot be built" : "beta check fails");
    script->beta = std::unexpected(std::string("beta down"));
    if (build_fails) script->beta_build_error = "no beta endpoint";
    const auto found = flow->check_for_update();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(**found, "2.4.0");
    EXPECT_EQ(events_with("stderr").back(),
              std::string("stderr: kelvo: beta update check failed: ") + (build_fails ? "no beta endpoint" : "beta down"));
    EXPECT_EQ(flow->pending().version(), "2.4.0");
  }
}

TEST_F(FlowTest, StableErrorIsDroppedWhenBetaFindsAnUpdate) {
  ui->beta = true;
  script->stable = std::unexpected(std::string("stable down"));
  script->beta = release("2.5.0-beta.1");
  const auto found = flow->check_for_update();
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());
  EXPECT_TRUE(events_with("stderr").empty());

  script->beta = std::nullopt;
  flow->pending().take();
  const auto failed = flow->check_for_update();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "stable down");
}

TEST_F(FlowTest, StableUpdaterThatCannotBeBuiltIsTheChecksError) {
  ui->beta = true;
  script->build_error = "this build has no update verification key";
  const auto result = flow->check_for_update();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "this build has no update verification key");
  EXPECT_TRUE(events_with("check").empty());
}

TEST_F(FlowTest, FoundUpdateIsPendingOfferedAndAskedAbout) {
  script->stable = release("2.4.0");
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  EXPECT_EQ(log->events(),
            (std::vector<std::string>{"beta read", "build stable", "check stable", "download 2.4.0",
                                      "tray: Restart to update to 2.4.0", "dialog: Update available"}));
  ASSERT_EQ(ui->dialogs().size(), 1u);
  EXPECT_EQ(ui->dialogs()[0],
            (Dialog{"Update available",
                    "kelvo Desktop 2.4.0 is ready. Restart now to update? Tracking goes on right after the restart.",
                    "Restart now", "Later"}));

  // "Later": it stays pending, and neither a timed-out nor a woken round checks again.
  ui->answer(0, false);
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  flow->set_beta(true);
  EXPECT_EQ(waiting_round(), Wake::Reason::woken);
  EXPECT_EQ(events_with("check").size(), 1u);
  EXPECT_EQ(flow->pending().version(), "2.4.0");

  // A manual check asks again, without a request.
  flow->check_updates();
  EXPECT_EQ(ui->dialogs().size(), 2u);
  EXPECT_EQ(ui->dialogs()[1].title, "Update available");
  EXPECT_EQ(events_with("check").size(), 1u);
}

TEST_F(FlowTest, FailedDownloadStoresNothing) {
  script->stable = release("2.4.0");
  script->download = std::unexpected(std::string("Download request failed with status: 404"));
  const auto result = flow->check_for_update();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download request failed with status: 404");
  EXPECT_FALSE(flow->pending().version());
  EXPECT_TRUE(events_with("tray").empty());
  EXPECT_TRUE(ui->dialogs().empty());
}

TEST_F(FlowTest, NewerCheckReplacesThePendingUpdate) {
  script->stable = release("2.4.0");
  ASSERT_TRUE(flow->check_for_update());
  script->stable = release("2.4.1");
  ASSERT_TRUE(flow->check_for_update());
  EXPECT_EQ(flow->pending().version(), "2.4.1");
}

TEST_F(FlowTest, ManualCheckDialogs) {
  {
    SCOPED_TRACE("nothing newer");
    flow->manual_check();
    ASSERT_EQ(ui->dialogs().size(), 1u);
    EXPECT_EQ(ui->dialogs()[0], (Dialog{"Check for updates", "kelvo Desktop 2.3.0 is the newest version.", "OK", {}}));
  }
  {
    SCOPED_TRACE("failure");
    script->stable = std::unexpected(std::string("could not fetch the manifest"));
    flow->manual_check();
    ASSERT_EQ(ui->dialogs().size(), 2u);
    EXPECT_EQ(ui->dialogs()[1],
              (Dialog{"Check for updates", "Could not check for updates: could not fetch the manifest", "OK", {}}));
    EXPECT_EQ(events_with("stderr"),
              std::vector<std::string>{"stderr: kelvo: update check failed: could not fetch the manifest"});
  }
  {
    SCOPED_TRACE("found: only the restart question");
    script->stable = release("2.4.0");
    flow->check_updates();  // on a thread of its own
    ASSERT_TRUE(log->wait_for("dialog: Update available"));
    EXPECT_EQ(ui->dialogs().size(), 3u);
  }
}

TEST_F(FlowTest, RestartNowFlushesVerifiesInstallsAndRestarts) {
  script->stable = release("2.4.0");
  ASSERT_TRUE(flow->check_for_update());
  ui->answer(0, true);  // "Restart now": on a thread of its own
  // A restart that fails after a good install is not a failed install.
  ASSERT_TRUE(log->wait_for("dialog: Update installed"));
  const auto events = log->events();
  const std::vector<std::string> tail(events.end() - 7, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "flush", "build stable", "verify 2.4.0 package bytes", "install 2.4.0", "restart",
                      "stderr: kelvo: update installed, restart failed: not in a test",
                      "dialog: Update installed"}));
  EXPECT_FALSE(flow->pending().version());
}

TEST_F(FlowTest, FailedInstallReportsAndReleasesTheUpdate) {
  script->stable = release("2.4.0");
  script->install = std::unexpected(std::string("the package has no program kelvo-desktop"));
  ASSERT_TRUE(flow->check_for_update());
  flow->install_and_restart();
  EXPECT_EQ(events_with("restart"), std::vector<std::string>{});
  EXPECT_EQ(events_with("stderr"), std::vector<std::string>{
                                       "stderr: kelvo: update install failed: the package has no program kelvo-desktop"});
  EXPECT_EQ(ui->dialogs().back(),
            (Dialog{"Update failed",
                    "The update could not be installed: the package has no program kelvo-desktop\n\n"
                    "kelvo keeps running. You can also download the new version from kelvo.example.",
                    "OK", {}}));
  EXPECT_FALSE(flow->pending().version());
  // The tray is not rebuilt here; a click on its stale item finds nothing.
  EXPECT_EQ(events_with("tray").size(), 1u);
  const auto before = log->events().size();
  flow->install_and_restart();
  EXPECT_EQ(log->events().size(), before);
  // The next check may download the same update again.
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  EXPECT_EQ(flow->pending().version(), "2.4.0");

  script->verify = std::unexpected(std::string("the package's signature does not verify"));
  flow->install_and_restart();
  EXPECT_EQ(events_with("install").size(), 1u);
  EXPECT_EQ(events_with("stderr").back(),
            "stderr: kelvo: update install failed: the package's signature does not verify");
}

TEST_F(FlowTest, LeavingBetaReleasesAPendingPreReleaseAndChecksStable) {
  struct Case {
    const char* version;
    bool released;
  };
  for (const Case c : {Case{"2.0.0-rc.1", true}, Case{"2.4.0", false}, Case{"2.4.0+build.5", false}}) {
    SCOPED_TRACE(c.version);
    flow->pending().store({release(c.version), "bytes"});
    const auto tray_before = events_with("tray").size();
    flow->set_beta(false);
    EXPECT_EQ(flow->pending().version().has_value(), !c.released);
    EXPECT_EQ(events_with("tray").size(), tray_before + (c.released ? 1 : 0));
    if (c.released) {
      EXPECT_EQ(events_with("tray").back(), "tray: no update item");
    }
    // The woken loop checks at once when the slot is empty, else it checks nothing.
    const auto checks_before = events_with("check").size();
    EXPECT_EQ(waiting_round(), Wake::Reason::woken);
    EXPECT_EQ(events_with("check").size(), checks_before + (c.released ? 1 : 0));
    flow->pending().take();
  }
}

TEST_F(FlowTest, ABuildThatDoesNotUpdateItselfSaysSoOnceAndNeverChecks) {
  FlowSettings keyless = settings();
  keyless.self_updating = false;
  script->build_error = "no key";
  flow = Flow::create(std::move(keyless), ui);
  ui->flow = flow;

  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  flow->set_beta(true);
  EXPECT_EQ(waiting_round(), Wake::Reason::woken);
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  flow->check_updates();
  ASSERT_TRUE(log->wait_for("dialog: Check for updates"));

  EXPECT_EQ(log->events(),
            (std::vector<std::string>{
                "stderr: kelvo: this build does not update itself; to get a newer version, update it the way you "
                "installed it",
                "dialog: Check for updates"}));
  EXPECT_EQ(ui->dialogs().back().message,
            "This build of kelvo Desktop (2.3.0) does not update itself. To get a newer version, update it the way "
            "you installed it.");
}

TEST_F(FlowTest, LoopChecksAtStartAndWakesFromAnotherThread) {
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
  EXPECT_EQ(events_with("check").size(), 1u);  // nothing pending at start: a check at once

  std::promise<Wake::Reason> reason;
  std::thread loop([&] { reason.set_value(waiting_round()); });
  flow->set_beta(true);  // wakes the round whether it is waiting already or not yet
  loop.join();
  EXPECT_EQ(reason.get_future().get(), Wake::Reason::woken);
  EXPECT_EQ(events_with("check").size(), 2u);
  // The flag was used up: the next round waits for its time.
  EXPECT_EQ(timed_out_round(), Wake::Reason::timed_out);
}

}  // namespace
}  // namespace updater
