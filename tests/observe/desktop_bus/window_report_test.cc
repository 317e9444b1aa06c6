// The reports of our compositor-side helpers, and the GNOME extension's files per version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "observe/desktop_bus/gnome.h"
#include "observe/desktop_bus/window_report.h"

namespace {

using observe::ToplevelWindow;
using observe::desktop_bus::parse_window_report;

TEST(WindowReport, ReadsTheFocusedWindowAndTheList) {
  auto r = parse_window_report(R"({"focused": 1, "windows": [
      {"class": "org.gnome.Terminal", "title": "~", "pid": 42, "xwayland": false},
      {"class": "Firefox-esr", "instance": "Navigator", "app_id": "firefox-esr.desktop",
       "title": "Mozilla Firefox — ünïcode", "pid": 77, "xwayland": true}]})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->windows.size(), 2u);
  EXPECT_EQ(r->focused, (ToplevelWindow{"Firefox-esr", "Navigator", "Mozilla Firefox — ünïcode",
                                        77, true}));
  EXPECT_EQ(r->windows[0], (ToplevelWindow{"org.gnome.Terminal", "", "~", 42, false}));
}

TEST(WindowReport, ToleratesWhatCompositorsLeaveOut) {
  struct Case {
    const char* json;
    ToplevelWindow focused;
  };
  const Case cases[] = {
      // No class: the desktop application stands in, without ".desktop".
      {R"({"focused":0,"windows":[{"app_id":"org.gnome.Nautilus.desktop","title":"Home"}]})",
       {"org.gnome.Nautilus", "", "Home", std::nullopt, false}},
      // Unknown processes come as 0 or -1; nonsense numbers are not processes.
      {R"({"focused":0,"windows":[{"class":"a","pid":0}]})", {"a", "", "", std::nullopt, false}},
      {R"({"focused":0,"windows":[{"class":"a","pid":-1}]})", {"a", "", "", std::nullopt, false}},
      {R"({"focused":0,"windows":[{"class":"a","pid":1.5}]})", {"a", "", "", std::nullopt, false}},
      {R"({"focused":0,"windows":[{"class":"a","pid":1e300}]})", {"a", "", "", std::nullopt, false}},
      {R"({"focused":0,"windows":[{"class":"a","pid":null,"title":null}]})",
       {"a", "", "", std::nullopt, false}},
  };
  for (const auto& c : cases) {
    auto r = parse_window_report(c.json);
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->focused, c.focused) << c.json;
  }
}

TEST(WindowReport, NothingFocused) {
  auto r = parse_window_report(R"({"focused": -1, "windows": [{"class": "a"}]})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->focused);
  EXPECT_EQ(r->windows.size(), 1u);
  r = parse_window_report(R"({"windows": []})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->focused);
}

TEST(WindowReport, RefusesWhatIsNoReport) {
  for (const char* json : {
           "", "null", "[]", "{}", R"({"windows": {}})", "{\"windows\": [",
           R"({"focused": 1, "windows": [{"class": "a"}]})",   // focus out of range
           R"({"focused": -2, "windows": []})",
           R"({"focused": "0", "windows": [{"class": "a"}]})",
           R"({"focused": 0, "windows": [{"class": 5}]})",      // a class that is no text
           R"({"focused": 0, "windows": [{"class": "a", "xwayland": 1}]})",
           R"({"focused": 0, "windows": [{"class": "a", "pid": "42"}]})",
           R"({"focused": 0, "windows": ["a"]})",
           R"({"focused": 0, "windows": [{"title": "\ud800"}]})",  // a lone surrogate
       }) {
    EXPECT_FALSE(parse_window_report(json)) << json;
  }
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GnomeExtension, ClassicFormBefore45ModulesFrom45) {
  EXPECT_FALSE(observe::gnome_extension_files(42));
  auto classic = observe::gnome_extension_files(43);
  ASSERT_TRUE(classic);
  EXPECT_NE(classic->at("extension.js").find("imports.gi"), std::string::npos);
  EXPECT_NE(classic->at("extension.js").find("function init()"), std::string::npos);
  EXPECT_EQ(classic->at("extension.js").find("import "), std::string::npos);
  EXPECT_NE(classic->at("metadata.json").find(R"("shell-version": ["43", "44"])"),
            std::string::npos);

  auto modules = observe::gnome_extension_files(47);
  ASSERT_TRUE(modules);
  EXPECT_NE(modules->at("extension.js").find("export default class"), std::string::npos);
  EXPECT_EQ(modules->at("extension.js").find("imports.gi"), std::string::npos);
  EXPECT_NE(modules->at("metadata.json").find("\"47\""), std::string::npos);
  // A newer GNOME than we know of is named too, so that it loads the extension.
  EXPECT_NE(observe::gnome_extension_files(52)->at("metadata.json").find("\"52\""),
            std::string::npos);
  for (const auto* files : {&*classic, &*modules}) {
    EXPECT_NE(files->at("extension.js").find("class FrontWindowReporter"), std::string::npos);
    EXPECT_NE(files->at("metadata.json").find(observe::kGnomeExtensionUuid), std::string::npos);
  }
}

TEST(GnomeExtension, WritesIntoTheExtensionsFolderReplacingAnOlderCopy) {
  char pattern[] = "/tmp/kelvo-ext-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::filesystem::path data = pattern;
  const auto folder = data / "gnome-shell/extensions" / observe::kGnomeExtensionUuid;
  std::filesystem::create_directories(folder);
  {
    std::ofstream old(folder / "extension.js");
    old << "an older copy, much longer than anything else in this folder ...................";
  }
  auto written = observe::write_gnome_extension(data, 43);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, folder);
  EXPECT_EQ(read(folder / "extension.js"), observe::gnome_extension_files(43)->at("extension.js"));
  EXPECT_EQ(read(folder / "metadata.json"), observe::gnome_extension_files(43)->at("metadata.json"));

  // A folder that cannot be made is an error, not a crash.
  std::ofstream(data / "file") << "x";
  auto failed = observe::write_gnome_extension(data / "file", 43);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Could not create"), std::string::npos);
  std::filesystem::remove_all(data);
}

}  // namespace
