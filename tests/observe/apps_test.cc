#include "catalogue/apps.h"

#include <gtest/gtest.h>

#include <set>

#include "observe/subject.h"

namespace {

using apps::AppInfo;
using apps::AppKind;

TEST(Catalogue, RowsAreUniqueAndNamed) {
  std::set<std::string_view> ids;
  for (const auto& row : apps::APP_CATALOGUE) {
    EXPECT_FALSE(row.name.empty()) << row.id;
    EXPECT_TRUE(ids.insert(row.id).second) << "twice: " << row.id;
  }
  // Browsers and file managers carry no category; every other row does.
  for (const auto& row : apps::APP_CATALOGUE) {
    const bool none = row.kind == AppKind::Browser || row.kind == AppKind::FileManager;
    EXPECT_EQ(row.category.empty(), none) << row.id;
  }
}

TEST(Catalogue, LinuxRowsAreApplicationsOfTheirOwn) {
  const std::set<std::string_view> categories = {"code",          "design",  "writing", "docs",
                                                 "planning",      "communication", "meeting",
                                                 "mail",          "admin",   "ai",      "video"};
  std::set<std::string_view> ids;
  for (const auto& row : apps::APP_CATALOGUE) ids.insert(row.id);
  for (const auto& row : apps::LINUX_CATALOGUE) {
    EXPECT_FALSE(row.name.empty()) << row.id;
    EXPECT_TRUE(ids.insert(row.id).second) << "twice: " << row.id;
    const bool none = row.kind == AppKind::Browser || row.kind == AppKind::FileManager;
    EXPECT_EQ(row.category.empty(), none) << row.id;
    EXPECT_TRUE(none || categories.contains(row.category)) << row.id;
    // No prefix row claims them.
    for (const auto& prefix : apps::APP_PREFIXES) EXPECT_FALSE(row.id.starts_with(prefix.id));
    EXPECT_FALSE(row.meeting) << row.id;
  }
}

TEST(Catalogue, Lookup) {
  struct Case {
    const char* id;
    AppInfo want;
  };
  const Case cases[] = {
      {"com.microsoft.VSCode", {"VS Code", "code", AppKind::Editor, false}},
      // A row written in lower case matches any letter case of it; others only exactly.
      {"Slack.exe", {"Slack", "communication", AppKind::Slack, true}},
      {"CODE.EXE", {"VS Code", "code", AppKind::Editor, false}},
      {"com.microsoft.vscode", {}},
      {"us.zoom.xos", {"Zoom", "meeting", AppKind::Other, true}},
      {"com.apple.finder", {"Finder", std::nullopt, AppKind::FileManager, false}},
      {"com.google.Chrome", {"Chrome", std::nullopt, AppKind::Browser, false}},
      {"com.hnc.Discord", {"Discord", "communication", AppKind::Other, true}},
      // Prefix rows, tried against the identifier as given.
      {"com.jetbrains.intellij", {std::nullopt, "code", AppKind::Ide, false}},
      {"COM.JETBRAINS.intellij", {}},
      {"com.adobe.PremierePro.24", {"Premiere Pro", "design", AppKind::Document, false}},
      {"com.adobe.PremierePro.25", {"Premiere Pro", "design", AppKind::Document, false}},
      {"com.example.unknown", {}},
      {"", {}},
      // Linux rows, by the same rules.
      {"org.gnome.Terminal", {"GNOME Terminal", "code", AppKind::Terminal, false}},
      {"org.gnome.terminal", {}},
      {"XTerm", {"XTerm", "code", AppKind::Terminal, false}},
      {"org.kde.kate", {"Kate", "code", AppKind::Editor, false}},
      {"org.gnome.Nautilus", {"Files", std::nullopt, AppKind::FileManager, false}},
      {"thunderbird", {"Thunderbird", "mail", AppKind::Other, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(apps::lookup(c.id), c.want) << c.id;
}

TEST(Catalogue, AnExtraSourceAnswersAfterTheTables) {
  struct Extra final : apps::ExtraApps {
    std::optional<apps::AppInfo> find(std::string_view id) const override {
      if (id == "com.microsoft.VSCode" || id == "com.jetbrains.fleet" || id == "org.example.Chat") {
        return apps::AppInfo{"From the extra source", "communication", AppKind::Other, false};
      }
      return std::nullopt;
    }
  };
  apps::set_extra_apps(std::make_shared<Extra>());
  const apps::AppInfo extra{"From the extra source", "communication", AppKind::Other, false};
  EXPECT_EQ(apps::lookup("com.microsoft.VSCode"), (apps::AppInfo{"VS Code", "code", AppKind::Editor, false}));
  EXPECT_EQ(apps::lookup("com.jetbrains.fleet"), (apps::AppInfo{std::nullopt, "code", AppKind::Ide, false}));
  EXPECT_EQ(apps::lookup("org.example.Chat"), extra);
  EXPECT_EQ(apps::lookup("org.example.chat"), apps::AppInfo{});  // as spelled
  apps::set_extra_apps(nullptr);
  EXPECT_EQ(apps::lookup("org.example.Chat"), apps::AppInfo{});
}

TEST(Catalogue, MeetingApplications) {
  EXPECT_EQ(apps::MEETING_APPS.front(), "us.zoom.xos");
  EXPECT_EQ(apps::MEETING_APPS.back(), "discord.exe");
  EXPECT_TRUE(apps::is_meeting_app("Cisco-Systems.Spark"));
  EXPECT_FALSE(apps::is_meeting_app("cisco-systems.spark"));  // byte for byte
  EXPECT_FALSE(apps::is_meeting_app("ru.keepcoder.Telegram"));
  // Zoom is preferred over Teams, Teams over Slack.
  auto at = [](std::string_view id) {
    return std::find(apps::MEETING_APPS.begin(), apps::MEETING_APPS.end(), id) -
           apps::MEETING_APPS.begin();
  };
  EXPECT_LT(at("us.zoom.xos"), at("com.microsoft.teams2"));
  EXPECT_LT(at("com.microsoft.teams2"), at("com.tinyspeck.slackmacgap"));
}

TEST(Subject, ApplicationAndMeeting) {
  EXPECT_EQ(observe::app_subject("us.zoom.xos", false), "us.zoom.xos");
  EXPECT_EQ(observe::app_subject("us.zoom.xos", true), "us.zoom.xos|meeting");
}

TEST(Subject, MeetingWords) {
  const std::pair<const char*, bool> cases[] = {
      {"Standup Call", true},
      {"Team-Meeting (3)", true},
      {"Huddle with Ana", true},
      {"ANRUF mit Ben", true},
      {"Besprechung_Q3", true},   // "_" is not alphanumeric: it separates
      {"Callback", false},
      {"Meetings", false},
      {"general", false},
      {"call2", false},           // digits belong to the word
      {"\xC3\xBC""call", false},  // "ücall": a letter joins the word
      {"\xE2\x80\x94""call\xE2\x80\x94", true},  // dashes separate
      {"", false},
  };
  for (const auto& [title, want] : cases) EXPECT_EQ(observe::has_meeting_word(title), want) << title;
}

}  // namespace
