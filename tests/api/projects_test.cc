// Projects and rules, the assignment, the day blocks and the configured base address.
#include "api/projects.h"

#include <gtest/gtest.h>

#include "api/blocks.h"
#include "api/config.h"
#include "fixture.h"

namespace {

using api_test::kStart;
using api_test::LinkTest;
using nlohmann::json;

json projects_reply() {
  return {{"projects",
           {{{"id", "p1"}, {"name", "Apollo"}, {"code", "APO"}, {"color", "#f00"}, {"clientName", "NASA"}},
            {{"id", "p2"}, {"name", "Gemini"}, {"code", "GEM"}, {"color", "#0f0"}, {"clientName", nullptr}},
            {{"id", "p3"}, {"name", "Mercury"}, {"code", "MER"}, {"color", "#00f"}, {"extra", 1}}}}};
}

json rules_reply() {
  return {{"rules", {{{"id", "r1"}, {"source", "app"}, {"pattern", "org.example.*"}, {"projectId", "p1"}}}}};
}

json error_body(const std::string& message) {
  return {{"error", {{"code", "invalid"}, {"message", message}}}};
}

class ProjectsTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    make_engine();
    connect_device();
  }
  api::ProjectCache cache() { return *lock()->projects; }
};

TEST_F(ProjectsTest, LoadsBothListsAndWaitsAMinute) {
  service.enqueue("GET", "/api/v1/projects", fake::json_reply(200, projects_reply()));
  service.enqueue("GET", "/api/v1/rules", fake::json_reply(200, rules_reply()));
  api::load_projects(*link, false);
  auto c = cache();
  ASSERT_EQ(c.projects.size(), 3u);
  EXPECT_EQ(c.projects[0].clientName, "NASA");
  EXPECT_FALSE(c.projects[1].clientName);
  EXPECT_FALSE(c.projects[2].clientName);
  ASSERT_EQ(c.rules.size(), 1u);
  EXPECT_EQ(c.fetchedAt, kStart);
  EXPECT_FALSE(c.error);
  EXPECT_EQ(service.requests("GET", "/api/v1/rules")[0].header("authorization"), "Bearer tok-1");

  clock = kStart + 59'999;
  api::load_projects(*link, false);
  EXPECT_EQ(service.requests().size(), 2u);

  // Fetch time ahead of the clock: fresh; a forced load fetches anyway.
  {
    auto section = lock();
    section->projects->fetchedAt = kStart + 10'000'000;
  }
  clock = kStart + 60'000;
  api::load_projects(*link, false);
  EXPECT_EQ(service.requests().size(), 2u);
  service.enqueue("GET", "/api/v1/projects", fake::json_reply(500, error_body("Projects are down")));
  api::load_projects(*link, true);
  c = cache();
  EXPECT_EQ(c.error, "Projects are down");
  EXPECT_EQ(c.projects.size(), 3u);  // kept
  EXPECT_EQ(c.fetchedAt, clock);
  EXPECT_EQ(service.requests("GET", "/api/v1/rules").size(), 1u);  // not asked after the failure
}

TEST_F(ProjectsTest, ListsChangeTogetherOrNotAtAll) {
  {
    auto section = lock();
    section->projects = api::ProjectCache{{{"old", "Old", "O", "#000", std::nullopt}}, {}, std::nullopt, std::nullopt, false};
  }
  service.enqueue("GET", "/api/v1/projects", fake::json_reply(200, projects_reply()));
  service.enqueue("GET", "/api/v1/rules",
                  fake::json_reply(200, {{"rules", {{{"id", "r"}, {"source", "app"}, {"pattern", "x"}}}}}));
  api::load_projects(*link, false);
  auto c = cache();
  ASSERT_EQ(c.projects.size(), 1u);
  EXPECT_EQ(c.projects[0].id, "old");
  EXPECT_EQ(c.error, "Unexpected answer from kelvo: struct ListRulesResponse: struct Rule: projectId: missing");
}

TEST_F(ProjectsTest, NothingWhileNotConnected) {
  {
    auto section = lock();
    section->token.reset();
  }
  api::load_projects(*link, true);
  api::assign_project(*link, "p1", {{"app", "x"}});
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(lock()->projects);
}

TEST_F(ProjectsTest, AssignPostsTheFirstFourEligibleTargets) {
  const json rule = {{"id", "r9"}, {"source", "app"}, {"pattern", "x"}, {"projectId", "p1"}};
  service.set_default("POST", "/api/v1/rules", fake::json_reply(201, rule));
  service.set_default("GET", "/api/v1/projects", fake::json_reply(200, projects_reply()));
  service.set_default("GET", "/api/v1/rules", fake::json_reply(200, rules_reply()));
  api::assign_project(*link, "p1",
                      {{"App", "skipped"}, {"app", "a1"}, {"file", "skipped"}, {"web", "w1"},
                       {"code", "c1"}, {"app", "a2"}, {"web", "w2"}, {"code", "c2"}});
  auto posts = service.requests("POST", "/api/v1/rules");
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].body, R"({"pattern":"a1","projectId":"p1","source":"app"})");
  EXPECT_EQ(json::parse(posts[3].body)["pattern"], "a2");
  auto c = cache();
  EXPECT_FALSE(c.busy);
  EXPECT_FALSE(c.error);
  EXPECT_EQ(c.projects.size(), 3u);
}

TEST_F(ProjectsTest, AFailedPostStopsReloadsAndReports) {
  const json rule = {{"id", "r9"}, {"source", "app"}, {"pattern", "x"}, {"projectId", "p1"}};
  service.enqueue("POST", "/api/v1/rules", fake::json_reply(201, rule));
  service.enqueue("POST", "/api/v1/rules",
                  fake::json_reply(422, {{"error", {{"code", "invalid"}, {"message", "Bad pattern"},
                                                    {"issues", {{{"path", "pattern"}, {"message", "too wide"}}}}}}}));
  service.set_default("GET", "/api/v1/projects", fake::json_reply(200, projects_reply()));
  service.set_default("GET", "/api/v1/rules", fake::json_reply(200, rules_reply()));
  api::assign_project(*link, "p1", {{"app", "a"}, {"web", "b"}, {"code", "c"}});
  EXPECT_EQ(service.requests("POST", "/api/v1/rules").size(), 2u);
  EXPECT_EQ(service.requests("GET", "/api/v1/projects").size(), 1u);
  auto c = cache();
  EXPECT_FALSE(c.busy);
  EXPECT_EQ(c.error, "Could not assign: Bad pattern (pattern: too wide)");
  EXPECT_EQ(c.projects.size(), 3u);

  // A 201 with an empty body is no rule: the posting stops there too.
  service.clear_requests();
  service.enqueue("POST", "/api/v1/rules", fake::text_reply(201, ""));
  api::assign_project(*link, "p1", {{"app", "a"}, {"web", "b"}});
  EXPECT_EQ(service.requests("POST", "/api/v1/rules").size(), 1u);
  EXPECT_EQ(cache().error, "Could not assign: Unexpected answer from kelvo: struct Rule: id: missing");
}

TEST_F(ProjectsTest, UnauthorizedDuringAssignSignsOut) {
  service.enqueue("POST", "/api/v1/rules", fake::json_reply(401, error_body("Expired")));
  api::assign_project(*link, "p1", {{"app", "a"}});
  EXPECT_FALSE(token());
  EXPECT_FALSE(lock()->projects);
  EXPECT_TRUE(service.requests("GET", "/api/v1/projects").empty());
}

TEST_F(ProjectsTest, DayBlocks) {
  for (const char* bad : {"2025-1-31", "2025/01/31", "2025-01-3a", "2025-01-311"}) {
    EXPECT_EQ(api::blocks(*link, bad), std::unexpected(std::string("Invalid day"))) << bad;
  }
  service.enqueue("GET", "/api/v1/blocks", fake::json_reply(200, {{"blocks", json::array()}, {"minutes", 5}}));
  service.enqueue("GET", "/api/v1/blocks", fake::text_reply(200, ""));
  service.enqueue("GET", "/api/v1/blocks", fake::json_reply(500, error_body("Try later")));
  auto first = api::blocks(*link, "2025-13-01");  // an impossible month is sent as it is
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["minutes"], 5);
  EXPECT_EQ(service.requests()[0].target, "/api/v1/blocks?day=2025-13-01");
  EXPECT_EQ(::json::write(*api::blocks(*link, "2025-01-31")), "{}");
  EXPECT_EQ(api::blocks(*link, "2025-01-31"), std::unexpected(std::string("Try later")));
  EXPECT_FALSE(state().sync.lastError);

  service.enqueue("GET", "/api/v1/blocks", fake::json_reply(401, error_body("Expired")));
  EXPECT_EQ(api::blocks(*link, "2025-01-31"), std::unexpected(std::string("Expired")));
  EXPECT_FALSE(token());
  EXPECT_EQ(state().sync.lastError, "Signed out by kelvo. Connect again.");
  const auto sent = service.requests().size();
  EXPECT_EQ(api::blocks(*link, "2025-01-31"), std::unexpected(std::string("not-connected")));
  EXPECT_EQ(api::blocks(*link, "2025-01-3"), std::unexpected(std::string("Invalid day")));
  EXPECT_EQ(service.requests().size(), sent);
}

TEST(ConfiguredBase, EnvironmentOrBuiltInHost) {
  const std::string built_in = "https://" + std::string(api::built_in_api_host());
  EXPECT_EQ(api::base_url_from(std::nullopt), built_in);
  EXPECT_EQ(api::base_url_from(""), built_in);
  EXPECT_EQ(api::base_url_from("\xff\xfe"), built_in);
  EXPECT_EQ(api::base_url_from(" http://localhost:8080// "), " http://localhost:8080// ");
}

}  // namespace
