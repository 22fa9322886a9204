#pragma once
// Standard Base64 (RFC 4648, with padding), decoded strictly: a character
// outside the alphabet, a missing or misplaced "=" or stray bits are refused.

#include <optional>
#include <string>
#include <string_view>

namespace host {

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace host
