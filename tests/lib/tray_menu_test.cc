// The tray's texts and menu from snapshots, and what each click does.
#include "lib/tray_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using lib::TrayItem;
using testing::ElementsAre;

engine::Snapshot snapshot(bool paused, bool idle, std::optional<std::string> open_app,
                          bool connected) {
  engine::Snapshot s;
  s.prefs.paused = paused;
  s.idle = idle;
  if (open_app) {
    engine::Span span;
    span.app = *open_app;
    s.open = span;
  }
  if (connected) s.connection = engine::Connection{"https://kelvo.example", {}, "Ada"};
  return s;
}

std::vector<std::string> labels(const lib::TrayView& view) {
  std::vector<std::string> out;
  for (const TrayItem& item : view.items) {
    if (item.separator) {
      out.push_back("-");
    } else {
      out.push_back(item.id + "|" + item.label + (item.enabled ? "" : " (disabled)"));
    }
  }
  return out;
}

TEST(TrayTexts, TodaysTime) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {-5, "0:00"},         {0, "0:00"},          {59'999, "0:00"},        {60'000, "0:01"},
      {3'900'000, "1:05"},  {36'000'000, "10:00"}, {359'999'999, "99:59"}, {INT64_MAX, "2562047788015:12"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(lib::today_text(ms), text) << ms;
}

TEST(TrayTexts, StatusTitleAndTooltip) {
  struct Case {
    engine::Snapshot snapshot;
    std::string status;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {snapshot(true, true, "Editor", false), "Paused", std::nullopt},
      {snapshot(false, true, "Editor", false), "Away", " 1:05"},
      {snapshot(false, false, std::nullopt, false), "Tracking", " 1:05"},
      {snapshot(false, false, "Café · Notes", false), "Now: Café · Notes", " 1:05"},
  };
  for (const Case& c : cases) {
    const lib::TrayView view = lib::tray_view(c.snapshot, 3'900'000, std::nullopt);
    EXPECT_EQ(lib::status_text(c.snapshot), c.status);
    EXPECT_EQ(view.title, c.title) << c.status;
    EXPECT_EQ(view.tooltip, "kelvo \u00b7 " + c.status);
    EXPECT_EQ(view.items[0], (TrayItem{"now", c.status, false, false}));
  }
}

TEST(TrayTexts, MenuFollowsConnectionPauseAndPendingUpdate) {
  EXPECT_THAT(labels(lib::tray_view(snapshot(false, false, std::nullopt, false), 60'000, std::nullopt)),
              ElementsAre("now|Tracking (disabled)", "today|Today: 0:01 (disabled)", "-",
                          "log-in|Log in to kelvo\u2026", "open|Open kelvo Desktop",
                          "pause|Pause tracking", "-", "quit|Quit kelvo"));
  EXPECT_THAT(labels(lib::tray_view(snapshot(true, false, "Editor", true), 0, "1.8.0")),
              ElementsAre("now|Paused (disabled)", "today|Today: 0:00 (disabled)", "-",
                          "open|Open kelvo Desktop", "open-kelvo|Open kelvo in the browser",
                          "resume|Resume tracking", "-", "update|Restart to update to 1.8.0",
                          "quit|Quit kelvo"));
}

TEST(TrayTexts, ANoticeSaysWhatIsMissing) {
  engine::Snapshot s = snapshot(false, true, std::nullopt, false);
  s.readingNotice = "kelvo cannot see the front window.";
  EXPECT_THAT(labels(lib::tray_view(s, 0, std::nullopt)),
              ElementsAre("now|Not tracking (disabled)",
                          "notice|kelvo cannot see the front window. (disabled)",
                          "today|Today: 0:00 (disabled)", "-", "log-in|Log in to kelvo\u2026",
                          "open|Open kelvo Desktop", "pause|Pause tracking", "-", "quit|Quit kelvo"));
  s.prefs.paused = true;
  EXPECT_EQ(lib::status_text(s), "Paused");
}

TEST(TrayClicks, EachItemDoesItsOneThing) {
  std::vector<std::string> done;
  lib::TrayHandlers handlers;
  handlers.show_window = [&] { done.push_back("show"); };
  handlers.quit = [&] { done.push_back("quit"); };
  handlers.install_update = [&] { done.push_back("install"); };
  handlers.start_action = [&](engine::Action action) {
    done.push_back("action " + std::string(engine::kActionTags[action.index()]) +
                   (std::holds_alternative<engine::action::SetPaused>(action)
                        ? (std::get<engine::action::SetPaused>(action).paused ? " true" : " false")
                        : ""));
  };
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"open", {"show"}},
      {"quit", {"quit"}},
      {"update", {"install"}},
      {"log-in", {"show", "action connect"}},
      {"pause", {"action set-paused true"}},
      {"resume", {"action set-paused false"}},
      {"open-kelvo", {"action open-kelvo"}},
      {"now", {}},
      {"today", {}},
      {"Open", {}},
      {"", {}},
  };
  for (const auto& [id, expected] : cases) {
    done.clear();
    lib::handle_tray_click(id, handlers);
    EXPECT_EQ(done, expected) << id;
  }
}

}  // namespace
