#pragma once
// A small parser for absolute hierarchical URLs
// (scheme://[user[:password]@]host[:port][/path][?query][#fragment]):
// enough for the development server's address, the updater's endpoints and
// the address of the page a call comes from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace host {

struct Url {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::string host;  // lower case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;
  std::string path;  // "/" when the URL has none
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  static Result<Url> parse(std::string_view text);

  // The port, or the scheme's well-known one (http 80, https 443).
  std::optional<std::uint16_t> port_or_default() const;
  // scheme "://" host, then ":" port unless it is the scheme's default.
  std::string origin() const;
  std::string to_string() const;

  friend bool operator==(const Url&, const Url&) = default;
};

}  // namespace host
