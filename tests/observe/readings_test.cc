#include "observe/readings.h"

#include <gtest/gtest.h>

#include "catalogue/apps.h"
#include "observe/white_space.h"

namespace {

TEST(FileUrlPath, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///Users/a/My%20Notes/plan.md", "/Users/a/My Notes/plan.md"},
      {"file://localhost/tmp/x/", "/tmp/x"},
      {"file:///", ""},
      {"file:///tmp/a%zz", "/tmp/a%zz"},           // bad escape: the rest, undecoded
      {"file:///tmp/a%zz/", "/tmp/a%zz/"},         // ... trailing "/" included
      {"file:///tmp/50%", "/tmp/50%"},             // "%" among the last two bytes stays
      {"file:///tmp/5%4", "/tmp/5%4"},
      {"file:///tmp/%41%62", "/tmp/Ab"},
      {"file:///tmp/%FF", "/tmp/%FF"},             // not UTF-8 once decoded
      {"file:///tmp/%C3%A9t%C3%A9", "/tmp/\xC3\xA9t\xC3\xA9"},
      {"/Users/a/plan.md", "/Users/a/plan.md"},    // not an address: unchanged
      {"FILE:///tmp/x", "FILE:///tmp/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(observe::file_url_path(in), want) << in;
}

TEST(MeetingApps, OnlyMeetingApplicationsSortedOnce) {
  EXPECT_EQ(observe::running_meeting_apps({"us.zoom.xos", "org.mozilla.firefox",
                                            "com.tinyspeck.slackmacgap", "us.zoom.xos",
                                            "US.ZOOM.XOS", "com.hnc.Discord"}),
            (std::vector<std::string>{"com.hnc.Discord", "com.tinyspeck.slackmacgap",
                                      "us.zoom.xos"}));
}

TEST(WhiteSpace, TrimAndCollapse) {
  // U+00A0 (no-break space) and U+2003 (em space) are white space; U+200B is not.
  const char* nbsp = "\xC2\xA0";
  const char* em = "\xE2\x80\x83";
  EXPECT_EQ(observe::trim_white_space(std::string(" \t") + nbsp + "a  b" + em + "\n"), "a  b");
  EXPECT_EQ(observe::trim_white_space(std::string(nbsp) + em), "");
  EXPECT_EQ(observe::collapse_white_space(std::string("  a\t\tb ") + em + "c\n"), "a b c");
  EXPECT_EQ(observe::collapse_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");
  EXPECT_EQ(observe::collapse_white_space(" \n "), "");
}

}  // namespace
