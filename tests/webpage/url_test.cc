#include "webpage/url.h"

#include <gtest/gtest.h>

namespace {

using webpage::clean_url;

TEST(CleanUrl, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> href;  // none: no address
    std::string hostname = {};
  };
  const Case cases[] = {
      {"https://github.com/acme/widgets/pull/42", "https://github.com/acme/widgets/pull/42",
       "github.com"},
      {"  https://github.com/acme  \n", "https://github.com/acme", "github.com"},
      // No scheme: read as https.
      {"github.com/acme/widgets", "https://github.com/acme/widgets", "github.com"},
      {"www.example.org", "https://www.example.org/", "www.example.org"},
      // User name and password go; query and fragment stay.
      {"https://ana:s3cret@intranet.example.com:8443/wiki?page=2#top",
       "https://intranet.example.com:8443/wiki?page=2#top", "intranet.example.com"},
      {"http://ana@EXAMPLE.org/A%20b", "http://example.org/A%20b", "example.org"},
      {"https://bücher.example/straße", "https://xn--bcher-kva.example/stra%C3%9Fe",
       "xn--bcher-kva.example"},
      {"http://[::1]:8080/dashboard", "http://[::1]:8080/dashboard", "[::1]"},
      // Host and port without a scheme: the host reads as a scheme, which is refused.
      {"localhost:3000/app", std::nullopt},
      {"https://exa mple.org/", std::nullopt},
      {"https://example.org/a\u00A0b", std::nullopt},  // no-break space is white space too
      {"https://example.org/a\tb", std::nullopt},
      {"mailto:team@acme.io", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://files.example.org/x", std::nullopt},
      {"about:blank", std::nullopt},
      {"chrome://settings", std::nullopt},
      {"https://", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"http://exa%zzmple.org/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto url = clean_url(c.in);
    ASSERT_EQ(url.has_value(), c.href.has_value()) << (url ? url->href : "");
    if (url) {
      EXPECT_EQ(url->href, *c.href);
      EXPECT_EQ(url->hostname, c.hostname);
    }
  }
}

TEST(CleanUrl, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(webpage::trim_white_space("\u3000\t a b\u00A0\r\n"), "a b");
  EXPECT_EQ(webpage::trim_white_space("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(webpage::trim_white_space("x\xFF"), "x\xFF");  // an invalid byte is kept
  EXPECT_EQ(webpage::trim_white_space(" \u2029 "), "");
}

}  // namespace
