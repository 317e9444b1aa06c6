#include "observe/observer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/browsers.h"
#include "base/clock.h"
#include "base/text.h"
#include "observe/subject.h"
#include "observe/white_space.h"

namespace observe {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_own_app(const engine::Inner& inner, const FrontReading& reading) {
  const auto& text = reading.bundle_id ? reading.bundle_id : reading.app_name;
  if (!text) return false;
  return std::any_of(inner.own_app_ids.begin(), inner.own_app_ids.end(),
                     [&](const std::string& own) { return equals_ignoring_ascii_case(*text, own); });
}

// A notice as its line on standard error. The notice names the program as its subject ("kelvo
// cannot …"); the line's prefix names it already.
std::string notice_line(std::string_view notice) {
  constexpr std::string_view kName = "kelvo ";
  if (notice.starts_with(kName)) notice.remove_prefix(kName.size());
  return "kelvo: " + std::string(notice) + "\n";
}

std::optional<std::string> present(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> app_id_of(const FrontReading& reading) {
  if (reading.bundle_id && !trim_white_space(*reading.bundle_id).empty()) return reading.bundle_id;
  if (reading.app_name && !trim_white_space(*reading.app_name).empty()) return reading.app_name;
  return std::nullopt;
}

// The user is at the computer: at most one observation of the front application. False when
// there is no front application to observe.
bool observe_active(engine::Inner& inner, const CycleReadings& r, std::int64_t now,
                    const Steps& steps) {
  const FrontReading& reading = r.reading;
  const std::optional<std::string> app_id = app_id_of(reading);
  if (!app_id) return false;
  const apps::AppInfo info = apps::lookup(*app_id);

  std::string display;
  if (info.name) {
    display = *info.name;
  } else if (reading.app_name && !trim_white_space(*reading.app_name).empty()) {
    display = *reading.app_name;
  } else {
    display = *app_id;
  }
  display = engine::truncate_text(std::move(display), kAppNameUnits);

  std::optional<std::string> title;
  if (reading.window_title) title = present(collapse_white_space(*reading.window_title));

  std::optional<std::string> category = info.category;
  const bool meeting = r.mic && info.meeting &&
                       (category == "meeting" || (title && has_meeting_word(*title)));
  if (meeting) category = "meeting";
  const bool is_browser = info.kind == apps::AppKind::Browser;

  std::optional<engine::Observation> observation;
  bool private_page = false;
  if (is_browser && reading.tab_url && steps.web) {
    std::string page_title;
    if (reading.tab_title) page_title = collapse_white_space(*reading.tab_title);
    if (page_title.empty() && title) page_title = *title;
    static const std::vector<std::string> kNoDomains;
    const auto& settings = inner.store.state.settings;
    const WebInput input{*reading.tab_url, page_title, *app_id, display,
                         settings ? settings->privateDomains : kNoDomains};
    WebResult web = steps.web(input);
    observation = std::move(web.observation);
    private_page = web.private_page;
  }
  if (!observation) {
    engine::Observation plain;
    plain.app = display;
    plain.bundleId = *app_id;
    plain.key = app_subject(*app_id, meeting);
    // A browser's window title is its page title: none for a private page.
    if (!private_page) plain.title = title;
    plain.context.category = category;
    plain.browser = is_browser;
    plain.kind = meeting ? engine::ActivityKind::Meeting : engine::ActivityKind::App;
    observation = std::move(plain);
  }
  if (observation->title) {
    observation->title = engine::truncate_text(std::move(*observation->title), kTitleUnits);
  }
  if (observation->kind == engine::ActivityKind::App && inner.store.state.prefs.agentContext &&
      steps.agent) {
    observation = steps.agent(std::move(*observation),
                              AgentInput{*app_id, info.kind, inner.agent_contexts, now});
  }
  engine::apply_observation(inner, std::move(*observation), now);
  return true;
}

// The user is away: a meeting that goes on is still recorded; otherwise the idle state holds
// and a span last seen longer ago than the idle limit is closed.
void observe_idle(engine::Inner& inner, const CycleReadings& r, std::int64_t now) {
  const auto& running = r.reading.meeting_apps;
  if (r.mic && !running.empty()) {
    auto first = std::find_if(apps::MEETING_APPS.begin(), apps::MEETING_APPS.end(),
                              [&](std::string_view id) {
                                return std::find(running.begin(), running.end(), id) !=
                                       running.end();
                              });
    if (first != apps::MEETING_APPS.end()) {
      const std::string id(*first);
      engine::Observation meeting;
      meeting.app = apps::lookup(id).name.value_or(id);
      meeting.bundleId = id;
      meeting.key = app_subject(id, true);
      meeting.context.category = "meeting";
      meeting.browser = false;
      meeting.kind = engine::ActivityKind::Meeting;
      if (inner.idle) {
        inner.idle = false;
        inner.changed = true;
      }
      engine::apply_observation(inner, std::move(meeting), now);
      return;
    }
  }
  if (!inner.idle) {
    inner.idle = true;
    inner.changed = true;
  }
  const auto& open = inner.store.state.tracker.open;
  if (open && now - open->endedAt > engine::span_limits(inner.store.state.settings).idle_ms) {
    engine::close_span(inner, true, now);
  }
}

}  // namespace

CycleReadings take_readings(Readings& readings, TabSource& tabs) {
  CycleReadings r;
  const std::optional<FrontApp> app = readings.front_app();
  r.trusted = readings.trusted();
  r.mic = readings.mic_in_use();
  if (app) {
    r.reading.app_name = app->name;
    r.reading.bundle_id = app->bundle_id;
    if (r.trusted) {
      FrontWindow window = readings.front_window(*app);
      r.reading.window_title = present(std::move(window.title));
      r.reading.document_path = present(std::move(window.document));
    }
    if (r.reading.bundle_id) {
      const std::string& id = *r.reading.bundle_id;
      r.access = tabs.access_status(id);
      if (r.access == AutomationAccess::Granted &&
          script_family(id) != ScriptFamily::NotScriptable) {
        if (auto tab = tabs.front_tab(id, r.reading.window_title)) {
          r.reading.tab_url = std::move(tab->url);
          r.reading.tab_title = present(std::move(tab->title));
        }
      }
    }
  }
  r.reading.meeting_apps = readings.meeting_apps();
  r.idle_seconds = readings.idle_seconds();
  r.notice = readings.notice();
  return r;
}

// A cycle that could not see what the user does: nothing is recorded, and once that has lasted
// longer than a moment the open span ends when sight was lost, so that no span stretches over
// time nobody saw.
void observe_unseen(engine::Inner& inner, std::int64_t now) {
  if (!inner.unseen_since || now < *inner.unseen_since) inner.unseen_since = now;
  if (now - *inner.unseen_since >= kUnseenGraceMs) {
    engine::close_span_unseen(inner, *inner.unseen_since, now);
  }
}

// Follows the readings' notice from cycle to cycle; the notice to show, printed on stderr when
// its cause begins (see kNoticeForgetMs).
std::optional<std::string> follow_notice(engine::NoticeMemory& m,
                                         const std::optional<std::string>& notice,
                                         std::int64_t now) {
  if (notice != m.read || now < m.read_since) {
    // A spell begins: the one printed last counts as another cause once it has long been gone.
    if (notice && notice == m.printed && now - m.printed_read_at >= kNoticeForgetMs) {
      m.printed.reset();
    }
    m.read = notice;
    m.read_since = now;
  }
  if (notice && notice == m.printed) m.printed_read_at = now;
  if (!notice || now - m.read_since < kUnseenGraceMs) return std::nullopt;
  if (notice != m.printed) {
    std::fputs(notice_line(*notice).c_str(), stderr);
    m.printed = notice;
    m.printed_read_at = now;
  }
  return notice;
}

void observe_locked(engine::Inner& inner, CycleReadings r, std::int64_t now, const Steps& steps) {
  std::optional<std::string> notice = follow_notice(inner.notices, r.notice, now);
  if (!inner.last_reading || inner.last_reading->ax_trusted != r.trusted ||
      inner.last_reading->notice != notice) {
    inner.changed = true;
  }
  inner.last_reading = engine::LastReading{r.reading, r.trusted, std::move(notice)};

  if (r.reading.bundle_id && r.access) engine::set_browser_access(inner, *r.reading.bundle_id, *r.access);

  engine::trim_day_cache(inner, now);

  if (now - inner.last_save_at >= kSaveEveryMs) {
    inner.store.save();  // write errors keep their marks and are retried at the next save
    inner.last_save_at = now;
  }

  const bool own_front = is_own_app(inner, r.reading);
  if (own_front != inner.own_app_front) {
    inner.own_app_front = own_front;
    inner.changed = true;
  }

  if (inner.store.state.prefs.paused) return;

  if (!r.idle_seconds) {
    // Whether the user is there is unknown: neither activity nor idle time is recorded.
    observe_unseen(inner, now);
  } else if (*r.idle_seconds < kIdleThresholdSeconds) {
    if (inner.idle) {
      inner.idle = false;
      inner.changed = true;
    }
    if (inner.own_app_front || observe_active(inner, r, now, steps)) {
      inner.unseen_since.reset();
    } else {
      observe_unseen(inner, now);
    }
  } else {
    inner.unseen_since.reset();
    observe_idle(inner, r, now);
  }
  engine::close_finished_sessions(inner, now);
}

void run_cycle(const engine::Shared& shared, Readings& readings, TabSource& tabs,
               const Steps& steps, const std::function<std::int64_t()>& clock,
               const std::function<std::int64_t()>& mono) {
  CycleReadings r = take_readings(readings, tabs);
  engine::Section section = shared.lock();
  const std::int64_t now = clock();
  if (mono) engine::follow_clock(*section, {now, mono()});
  observe_locked(*section, std::move(r), now, steps);
  section.publish_if_changed(now);
}

void observer_loop(const engine::Shared& shared, Readings& readings, TabSource& tabs,
                   const Steps& steps, std::stop_token stop) {
  while (!stop.stop_requested()) {
    run_cycle(shared, readings, tabs, steps, [] { return engine::now_ms(); },
              [] { return engine::mono_ms(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace observe
