// Days as a user's files hold them after real use: spans of applications, code and web pages
// with their titles and contexts, one after another, for today so far and for earlier days.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/records.h"
#include "store/days.h"
#include "store/store.h"

namespace lib_test {

// About `count` spans from `from` to `until` (ms), of varied lengths, cycling through an editor
// on a repository, a terminal, a browser on pull requests, a chat and a mail program.
inline std::vector<engine::Span> busy_spans(const std::string& id_prefix, std::int64_t from,
                                            std::int64_t until, int count) {
  std::vector<engine::Span> spans;
  const std::int64_t mean = std::max<std::int64_t>((until - from) / std::max(count, 1), 2'000);
  std::int64_t at = from;
  for (int i = 0; at < until; ++i) {
    const std::int64_t length = mean / 2 + (mean * ((i * 37) % 100)) / 100;
    engine::Span s;
    s.id = id_prefix + "-" + std::to_string(i);
    s.startedAt = at;
    s.endedAt = std::min(at + length, until);
    switch (i % 5) {
      case 0:
        s.kind = engine::ActivityKind::Code;
        s.app = "Visual Studio Code";
        s.bundleId = "com.microsoft.VSCode";
        s.subject = "code:github.com/acme/parser";
        s.title = "tokenizer_" + std::to_string(i % 17) + ".cc \u2014 parser \u2014 Visual Studio Code";
        s.context.category = "development";
        s.context.code = engine::CodeInfo{"parser", "github.com/acme/parser", "feature/streaming-" + std::to_string(i % 3),
                                          "src/tokenizer_" + std::to_string(i % 17) + ".cc"};
        break;
      case 1:
        s.app = "Terminal";
        s.bundleId = "org.gnome.Terminal";
        s.subject = s.bundleId;
        s.title = "ada@workstation: ~/src/parser \u2014 make -j8 test (" + std::to_string(i) + ")";
        s.context.category = "development";
        break;
      case 2: {
        s.kind = engine::ActivityKind::Web;
        s.browser = true;
        s.app = "Firefox";
        s.bundleId = "org.mozilla.firefox";
        const int page = i % 7;
        s.subject = "web:github.com/acme/parser/pull/" + std::to_string(100 + page);
        s.title = "Streaming tokenizer, part " + std::to_string(page) + " by ada \u00b7 Pull Request #" +
                  std::to_string(100 + page) + " \u00b7 acme/parser";
        engine::WebContext web;
        web.url = "https://github.com/acme/parser/pull/" + std::to_string(100 + page);
        web.site = "github.com";
        web.category = "development";
        web.workspace = "acme";
        web.project = "parser";
        web.projectKey = "github.com/acme/parser";
        web.remote = "github.com/acme/parser";
        web.item = engine::WebItem{"pull_request", std::to_string(100 + page), s.title};
        s.context.web = web;
        break;
      }
      case 3:
        s.app = "Slack";
        s.bundleId = "com.slack.Slack";
        s.subject = s.bundleId;
        s.title = "#parser-team (Channel) - Acme - " + std::to_string(i % 9) + " new items - Slack";
        s.context.category = "communication";
        break;
      default:
        s.app = "Thunderbird";
        s.bundleId = "org.mozilla.Thunderbird";
        s.subject = s.bundleId;
        s.title = "Re: release plan for the streaming tokenizer (" + std::to_string(i) + ") - Inbox";
        s.context.category = "communication";
        break;
    }
    spans.push_back(std::move(s));
    at += length;
  }
  return spans;
}

// Writes a day file for `day` (a day key) of about 300 spans from `from` to `until` into
// `history`: the switches of a working day.
inline bool write_busy_day(const std::filesystem::path& history, const std::string& day, std::int64_t from,
                           std::int64_t until) {
  std::filesystem::create_directories(history);
  return store::write_file_atomic(history / (day + ".json"),
                                  engine::write_spans(busy_spans("d" + day, from, until, 300)));
}

// Today's work so far, up to nine hours of it, ending a minute ago; false when it cannot be
// written. The day's key through `key`.
inline bool write_busy_today(const std::filesystem::path& history, std::int64_t now, std::string* key) {
  const auto today = store::day_range(store::day_key(now));
  if (!today) return false;
  if (key != nullptr) *key = today->key;
  const std::int64_t until = now - 60'000;
  const std::int64_t from = std::max(today->start_ms, until - 9 * 3'600'000);
  return until > from && write_busy_day(history, today->key, from, until);
}

// `days` earlier days, each with eight hours of work from 09:00.
inline bool write_busy_history(const std::filesystem::path& history, std::int64_t now, int days) {
  auto day = store::day_range(store::day_key(now));
  for (int i = 0; i < days && day; ++i) {
    day = store::day_range(day->previous_key);
    if (!day) return false;
    const std::int64_t from = day->start_ms + 9 * 3'600'000;
    if (!write_busy_day(history, day->key, from, from + 8 * 3'600'000)) return false;
  }
  return day.has_value();
}

}  // namespace lib_test
