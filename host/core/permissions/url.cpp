/*
 * Parses an absolute URL into a Url, lower-casing its scheme and host, and writes it back either
 * as a whole address or as an origin. Parsing is one pass from left to right that narrows the
 * text. The scheme runs to the first colon, and the authority runs to the first '/', '?' or '#'.
 * The fragment, query and path are then taken from what remains. Every failure is an "invalid URL"
 * error that quotes the whole text and gives a reason.
 */
#include "host/core/permissions/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace host {

namespace {

Error url_error(std::string_view text, std::string_view reason) {
  return make_error("invalid URL \"" + std::string(text) + "\": " + std::string(reason));
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  if (text.empty()) return url_error(text, "empty text");
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces and control bytes are refused anywhere in the text; bytes above 0x7f pass.
    if (byte <= 0x20 || byte == 0x7f) return url_error(text, "holds a space or control character");
  }

  Url url;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return url_error(text, "no scheme");
  const std::string_view scheme = text.substr(0, colon);
  if (!is_alpha(scheme[0]) || !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
      }))
    return url_error(text,
                     "the scheme holds a character other than letters, digits, '+', '-' and '.'");
  url.scheme = lower(scheme);

  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return url_error(text, "expected \"//\" after the scheme");
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t split = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, split));
    if (split != std::string_view::npos) url.password = std::string(userinfo.substr(split + 1));
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // A bracketed IPv6 host keeps its brackets, and only the text after ']' may carry a port, as in
  // "[::1]:8080".
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return url_error(text, "unclosed '[' in the host");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return url_error(text, "unexpected text after the IPv6 address");
      has_port = true;
      port = after.substr(1);
    }
    const std::string_view address = host.substr(1, host.size() - 2);
    if (address.empty() || !std::all_of(address.begin(), address.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        }))
      return url_error(text, "malformed IPv6 address");
  } else if (const std::size_t port_colon = authority.rfind(':');
             port_colon != std::string_view::npos) {
    // The last ':' splits off the port, so in "h:1:2" the host is "h:1", which the
    // forbidden-character check below refuses.
    host = authority.substr(0, port_colon);
    has_port = true;
    port = authority.substr(port_colon + 1);
  }

  // Only a file URL may have an empty host; find_first_of then finds nothing, so host[0] is never
  // read on an empty host.
  if (host.empty() && url.scheme != "file") return url_error(text, "empty host");
  if (host.find_first_of("#%/:<>?@[\\]^|\"{}`") != std::string_view::npos && host[0] != '[')
    return url_error(text, "the host holds a forbidden character");
  url.host = lower(host);

  if (has_port) {
    if (port.empty()) return url_error(text, "empty port");
    if (!std::all_of(port.begin(), port.end(), is_digit))
      return url_error(text, "the port is not a number");
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // A number too large for unsigned long fails with result_out_of_range, and one that fits must
    // still be at most 65535; "0080" gives 80.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
      return url_error(text, "the port is out of range");
    url.port = static_cast<std::uint16_t>(value);
  }

  // The fragment is cut at the first '#' before the query is looked for, so "/p#a?b" has no query
  // and its fragment is "a?b".
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = rest.empty() ? "/" : std::string(rest);
  return url;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

std::string Url::origin() const {
  std::string text = scheme + "://" + host;
  if (port) {
    const bool is_default = (port == 80 && (scheme == "http" || scheme == "ws")) ||
                            (port == 443 && (scheme == "https" || scheme == "wss"));
    if (!is_default) text += ":" + std::to_string(*port);
  }
  return text;
}

std::string Url::to_string() const {
  std::string text = scheme + "://";
  // User info is written when either part is set; an empty username with password "pw" gives
  // ":pw@".
  if (!username.empty() || !password.empty()) {
    text += username;
    if (!password.empty()) text += ":" + password;
    text += "@";
  }
  text += host;
  // Unlike origin(), any port that was given is kept, the scheme's default included.
  if (port) text += ":" + std::to_string(*port);
  text += path;
  if (query) text += "?" + *query;
  if (fragment) text += "#" + *fragment;
  return text;
}

}  // namespace host
