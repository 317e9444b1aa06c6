#include "webpage/observation.h"

#include "base/text.h"

namespace webpage {
namespace {

std::string_view without_prefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// Lower-case, one leading "www." removed.
std::string page_host(std::string_view host) {
  return std::string(without_prefix(engine::lower_case(host), "www."));
}

}  // namespace

bool is_private_host(std::string_view host, const std::vector<std::string>& private_domains) {
  const std::string page = page_host(host);
  for (const std::string& entry : private_domains) {
    const std::string lowered = engine::lower_case(trim_white_space(entry));
    std::string_view domain = lowered;
    while (domain.starts_with("*.")) domain.remove_prefix(2);
    while (domain.starts_with(".")) domain.remove_prefix(1);
    if (domain.empty()) continue;
    if (page == domain) return true;
    if (page.size() > domain.size() && page.ends_with(domain) &&
        page[page.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

engine::Observation web_observation(const CleanUrl& url, Detected detected,
                                    const PageReading& page,
                                    const std::vector<std::string>& private_domains) {
  engine::WebContext web = std::move(detected.context);
  web.url = engine::truncate_text(url.href, kUrlMaxUnits);
  std::string label = engine::truncate_text(std::move(detected.label), kLabelMaxUnits);
  std::string session_key = std::move(detected.sessionKey);

  const bool is_private = is_private_host(url.hostname, private_domains);
  if (is_private) {
    const std::string host = page_host(url.hostname);
    web.url = "https://" + host + "/";
    web.workspace.reset();
    web.project.reset();
    web.projectKey.reset();
    web.remote.reset();
    web.item.reset();
    session_key = host;
    label = host;
  }

  engine::Observation observation;
  observation.app = std::string(page.app_name);
  observation.bundleId = std::string(page.app_id);
  observation.key = std::string(page.app_id) + "|web|" + session_key;
  if (!is_private && !page.title.empty()) observation.title = std::string(page.title);
  observation.context.category = web.category;
  observation.context.web = std::move(web);
  observation.context.label = std::move(label);
  observation.browser = true;
  observation.kind = engine::ActivityKind::Web;
  return observation;
}

WebStep web_step(Detector* detector, const PageReading& page,
                 const std::vector<std::string>& private_domains) {
  WebStep step;
  const std::optional<CleanUrl> url = clean_url(page.tab_url);
  if (!url) return step;
  std::optional<Detected> detected;
  if (detector != nullptr) detected = detector->detect(url->href, page.title);
  if (detected) {
    step.observation = web_observation(*url, std::move(*detected), page, private_domains);
  } else {
    step.private_page = is_private_host(url->hostname, private_domains);
  }
  return step;
}

WebStep web_step(const PageReading& page, const std::vector<std::string>& private_domains) {
  return web_step(thread_detector(), page, private_domains);
}

}  // namespace webpage
