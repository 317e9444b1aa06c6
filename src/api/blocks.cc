#include "api/blocks.h"

#include "api/account.h"

namespace api {

bool is_day_text(std::string_view day) {
  if (day.size() != 10) return false;
  for (std::size_t i = 0; i < day.size(); ++i) {
    const bool hyphen = i == 4 || i == 7;
    if (hyphen ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return false;
  }
  return true;
}

std::expected<json::Ordered, std::string> blocks(Link& link, std::string_view day) {
  if (!is_day_text(day)) return std::unexpected(std::string("Invalid day"));
  {
    auto section = link.engine.lock();
    const bool connected = section->connected();
    section.publish_if_changed(link.now());
    if (!connected) return std::unexpected(std::string("not-connected"));
  }
  auto authorized = connected_client(link);
  if (!authorized) return std::unexpected(std::string("not-connected"));
  // The check above leaves only digits and hyphens in the day.
  auto reply = authorized->client.request_json(Method::Get, "/blocks?day=" + std::string(day),
                                                   kListReplyLimit);
  if (!reply) {
    if (reply.error().status == 401) on_api_error(link, reply.error(), authorized->token);
    return std::unexpected(reply.error().message);
  }
  return std::move(*reply);
}

}  // namespace api
