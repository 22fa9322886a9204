#pragma once
// The "app" URI scheme: serves the embedded page assets under the one origin
// app://localhost/. Each request decompresses its entry afresh; nothing is
// cached, so the page's files stay compressed inside the program.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/core/asset_set.h"
#include "host/core/result.h"

namespace host {

inline constexpr std::string_view kAppScheme = "app";

// "app://localhost/" followed by the page's app path ("index.html").
std::string app_page_url(std::string_view page);

// The asset key a request path is answered from: the document for "/" and
// for an empty path.
std::string asset_key_for_path(std::string_view path);

// The content type that fits a key's file extension.
std::string_view content_type_for_key(std::string_view key);

// One plain Brotli stream, decompressed whole. The error names what broke.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

struct AssetResponse {
  std::string key;  // the entry that answered
  std::string content_type;
  std::string body;
};

// The answer to a request path: the entry it names, or the document for a
// path that names no entry. Fails only when the set lacks the document or an
// entry does not decompress.
Result<AssetResponse> serve_asset(const AssetSet& assets, std::string_view path);

// Registers the scheme on `context` and marks it secure (the pages are
// secure contexts, as on an https origin). The entries' bytes must outlive
// the context; the program's are constant data.
void register_app_protocol(WebKitWebContext* context, AssetSet assets);

}  // namespace host
