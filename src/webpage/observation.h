// The observer's web step: from the front tab of a browser to a web observation.
//
// Runs on the observer thread with the engine lock held (the private domains are read under
// it). The script call is bounded by the detector's deadline.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/observation.h"
#include "webpage/detected.h"
#include "webpage/detector.h"
#include "webpage/url.h"

namespace webpage {

inline constexpr std::size_t kUrlMaxUnits = 2000;
inline constexpr std::size_t kLabelMaxUnits = 200;

// True when `host` is one of `private_domains` or lies under one. Both sides are lower-cased
// and lose one leading "www." (host) or every leading "*." and "." (domain entries, which are
// also trimmed; an entry left empty is skipped).
bool is_private_host(std::string_view host, const std::vector<std::string>& private_domains);

// What the browser's front tab gave, as the observer loop hands it over.
struct PageReading {
  std::string_view tab_url;   // the address as the browser reported it
  std::string_view title;     // the page title, white space runs already joined; may be empty
  std::string_view app_id;    // the browser's app id
  std::string_view app_name;  // its display name, already cut to 80
};

struct WebStep {
  // The web observation; none when the address is no http(s) page or the script gave nothing.
  // Its title is not cut: the loop cuts every title to 300.
  std::optional<engine::Observation> observation;
  // Without a web observation the loop records the browser as a plain application. When this
  // is set the page lies on a private domain, and that observation must carry no title either
  // (the window title of a browser is the page title).
  bool private_page = false;
};

// The web observation of a page the script recognised. The private-domain decision uses the
// host parsed from the cleaned address, never the host the script reports.
engine::Observation web_observation(const CleanUrl& url, Detected detected,
                                    const PageReading& page,
                                    const std::vector<std::string>& private_domains);

// The whole step with the given detector (nullptr: detection is off).
WebStep web_step(Detector* detector, const PageReading& page,
                 const std::vector<std::string>& private_domains);

// The whole step with this thread's detector of the embedded script.
WebStep web_step(const PageReading& page, const std::vector<std::string>& private_domains);

}  // namespace webpage
