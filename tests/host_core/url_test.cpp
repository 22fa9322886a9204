#include "host/core/permissions/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace host {
namespace {

TEST(Url, SplitsItsParts) {
  struct Case {
    std::string text;
    std::string scheme, host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query, fragment;
    std::string origin;
  };
  const std::vector<Case> cases{
      {"http://localhost:1420", "http", "localhost", 1420, "/", {}, {}, "http://localhost:1420"},
      {"https://releases.fernwick.app/tovali-mood-tracker/latest.json",
       "https",
       "releases.fernwick.app",
       {},
       "/tovali-mood-tracker/latest.json",
       {},
       {},
       "https://releases.fernwick.app"},
      {"app://localhost/index.html",
       "app",
       "localhost",
       {},
       "/index.html",
       {},
       {},
       "app://localhost"},
      {"HTTP://LocalHost:80/a?b=1#top", "http", "localhost", 80, "/a", "b=1", "top",
       "http://localhost"},
      {"https://h:8443?x", "https", "h", 8443, "/", "x", {}, "https://h:8443"},
      {"http://[::1]:3000/p", "http", "[::1]", 3000, "/p", {}, {}, "http://[::1]:3000"},
      {"file:///home/u/a.txt", "file", "", {}, "/home/u/a.txt", {}, {}, "file://"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.error().message;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
    EXPECT_EQ(url->fragment, c.fragment) << c.text;
    EXPECT_EQ(url->origin(), c.origin) << c.text;
  }
}

TEST(Url, KeepsUserInfoOutOfTheHost) {
  const auto url = Url::parse("https://user:secret@example.com:9/x");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->origin(), "https://example.com:9");
  EXPECT_EQ(url->to_string(), "https://user:secret@example.com:9/x");
}

TEST(Url, RefusesMalformedText) {
  struct Case {
    std::string text, error_part;
  };
  const std::vector<Case> cases{
      {"", "empty text"},
      {"localhost:1420", "expected \"//\""},
      {"//localhost", "no scheme"},
      {"1http://x", "the scheme holds"},
      {"http://", "empty host"},
      {"http://:80/", "empty host"},
      {"http://host:", "empty port"},
      {"http://host:abc", "the port is not a number"},
      {"http://host:65536", "out of range"},
      {"http://ho st/", "space or control character"},
      {"http://host/\n", "space or control character"},
      {"http://[::1/", "unclosed '['"},
      {"http://[zz]/", "malformed IPv6"},
      {"http://a<b/", "forbidden character"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_FALSE(url.ok()) << "accepted \"" << c.text << "\"";
    EXPECT_NE(url.error().message.find(c.error_part), std::string::npos)
        << c.text << ": " << url.error().message;
  }
}

}  // namespace
}  // namespace host
