#pragma once
// Where the updater looks for releases and the key it verifies them with.

#include <string_view>

namespace config {

inline constexpr std::string_view kUpdateEndpoint =
    "https://releases.fernwick.app/tovali-mood-tracker/latest.json";

// Base64 of the whole text of config/release-signing.pub, the minisign public
// key whose secret half signs the releases (it is kept off the repository).
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0M0OTIzMzlCQkRFREM1NQpSV1JWM042N09TTkpQQX"
    "FuTndRR3VOQ1A0Zm1qUWd1c3ppMjVwVzcxdk1QbEE1Mm1aSGtNZWdQeAo=";

}  // namespace config
