#include <sodium.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/assets.h"
#include "context/config.h"
#include "context/permissions.h"
#include "support/temp_dir.h"

namespace {

using context::Caller;
using context::Command;
using context::CspHash;

std::string dist_file(const std::string& name) {
  return testing_support::read_text(std::string(KELVO_SOURCE_DIR) + "/apps/desktop/dist/" + name);
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  char text[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return text;
}

TEST(Assets, ServeExactlyTheBuiltFilesByExactKey) {
  const auto page = context::get_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->bytes, dist_file("index.html"));
  EXPECT_EQ(page->mime, "text/html; charset=utf-8");

  const auto script = context::get_asset("/renderer.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->bytes, dist_file("renderer.js"));
  EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");

  for (const char* key : {"/", "", "/index.htm", "index.html", "/INDEX.HTML", "/index.html/",
                          "/renderer.js?x", "/../dist/index.html"}) {
    EXPECT_FALSE(context::get_asset(key).has_value()) << key;
  }

  std::vector<std::string> keys;
  for (const auto& entry : context::assets()) keys.emplace_back(entry.key);
  EXPECT_THAT(keys, testing::ElementsAre("/index.html", "/renderer.js"));
}

TEST(Assets, GlobalScriptHashIsTheDigestOfTheEmbeddedScript) {
  ASSERT_EQ(sodium_init() >= 0, true);
  const std::string expected = "'sha256-" + sha256_base64(dist_file("renderer.js")) + "'";
  ASSERT_EQ(expected.size(), 53u);
  for (const char* page : {"/index.html", "/no-such-page.html"}) {
    EXPECT_THAT(context::csp_hashes(page),
                testing::ElementsAre(CspHash{CspHash::Kind::script, expected}))
        << page;
  }
}

TEST(Assets, PagePolicyIsTheConfiguredOneWithTheScriptHash) {
  const std::string hash = context::csp_hashes("/index.html").at(0).source;
  EXPECT_EQ(context::page_policy("/index.html"),
            "default-src 'self'; script-src 'self' " + hash +
                "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                "img-src 'self' data:; connect-src 'none'");
}

TEST(Assets, CompletePolicyPlacesHashesByKind) {
  const std::vector<CspHash> hashes{{CspHash::Kind::script, "'sha256-a'"},
                                    {CspHash::Kind::style, "'sha256-b'"},
                                    {CspHash::Kind::script, "'sha256-c'"}};
  struct Case {
    const char* policy;
    const char* expected;
  };
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self'",
       "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-c'; style-src 'self' "
       "'sha256-b'"},
      // Missing directives are added; a name that merely starts alike is another directive.
      {"default-src 'self'; script-src-elem 'none'",
       "default-src 'self'; script-src-elem 'none'; script-src 'sha256-a' 'sha256-c'; "
       "style-src 'sha256-b'"},
      {"script-src;  style-src 'none' ;", "script-src 'sha256-a' 'sha256-c'; style-src 'none' "
                                          "'sha256-b'"},
      {"", "script-src 'sha256-a' 'sha256-c'; style-src 'sha256-b'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context::complete_policy(c.policy, hashes), c.expected) << c.policy;
  }
  EXPECT_EQ(context::complete_policy("default-src 'self'", {}), "default-src 'self'");
}

TEST(Assets, IconsArePngImages) {
  for (std::string_view png : {context::window_icon_png(), context::tray_icon_png()}) {
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  }
}

TEST(Permissions, OnlyTheAppCommandsEventsAndDraggingAreAllowed) {
  const Caller own{"main", true};
  const Caller foreign{"main", false};
  const Caller other_window{"settings", true};
  struct Case {
    const char* name;
    Caller caller;
    std::optional<Command> expected;
  };
  const Case cases[] = {
      {"state", own, Command::state},
      {"day", own, Command::day},
      {"blocks", own, Command::blocks},
      {"act", own, Command::act},
      // The program's own commands have no table; the invoke key guards them.
      {"act", foreign, Command::act},
      {"plugin:event|listen", own, Command::event_listen},
      {"plugin:event|unlisten", own, Command::event_unlisten},
      {"plugin:window|start_dragging", own, Command::window_start_dragging},
      {"plugin:window|internal_toggle_maximize", own, Command::window_toggle_maximize},
      {"plugin:event|listen", foreign, std::nullopt},
      {"plugin:window|start_dragging", other_window, std::nullopt},
      // Plugins driven from the native side only, and window changes.
      {"plugin:opener|open_url", own, std::nullopt},
      {"plugin:updater|check", own, std::nullopt},
      {"plugin:dialog|message", own, std::nullopt},
      {"plugin:autostart|enable", own, std::nullopt},
      {"plugin:window|close", own, std::nullopt},
      {"plugin:window|hide", own, std::nullopt},
      {"plugin:window|set_size", own, std::nullopt},
      {"plugin:event|emit", own, std::nullopt},
      // Byte for byte.
      {"State", own, std::nullopt},
      {"state ", own, std::nullopt},
      {"", own, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context::allowed_command(c.name, c.caller), c.expected) << c.name;
  }
  for (Command command : {Command::state, Command::act, Command::event_listen,
                          Command::window_toggle_maximize}) {
    EXPECT_EQ(context::allowed_command(context::command_name(command), own), command);
  }
}

TEST(Config, WindowAndUpdaterSettings) {
  const context::Config& config = context::config();
  EXPECT_EQ(config.identifier, "com.electron.kelvo-desktop");
  EXPECT_EQ(config.main_window.label, "main");
  EXPECT_EQ(config.main_window.width, 440);
  EXPECT_EQ(config.main_window.height, 720);
  EXPECT_EQ(config.main_window.min_width, 380);
  EXPECT_EQ(config.main_window.min_height, 480);
  EXPECT_FALSE(config.main_window.visible);
  EXPECT_EQ(config.main_window.background_rgba, 0x22262EFFu);
  EXPECT_EQ(config.version, config.package.version);
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  EXPECT_EQ(config.updater.endpoints[0],
            "https://" + std::string(config.release_host) +
                "/kelvo/desktop/releases/v2/{{target}}/{{arch}}/latest.json");
}

TEST(Config, WebDomainIsTheParentOfTheApiHost) {
  EXPECT_EQ(context::web_domain("api.kelvo.example"), "kelvo.example");
  EXPECT_EQ(context::web_domain("backend.example.org"), "example.org");
  EXPECT_EQ(context::web_domain("localhost"), "localhost");
}

}  // namespace
