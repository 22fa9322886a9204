/*
 * Serves the embedded, Brotli-compressed page assets to WebKit under the app scheme. A request
 * must first be on the app origin. Its path is then percent-decoded and mapped to an asset key.
 * serve_asset looks the key up, falls back to the document when it is missing, and decompresses
 * the entry. The body goes to WebKit as a memory stream, with a content type taken from the key's
 * extension. register_app_protocol gives the handler its own AssetSet on the heap and frees it
 * through the destroy callback.
 */
#include "host/bridge/app_protocol.h"

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include <array>
#include <memory>

#include "host/core/permissions/permissions.h"
#include "host/gobject_ptr.h"

namespace host {

namespace {

constexpr std::string_view kDocumentKey = "/index.html";

struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Only the last path segment counts: "/a.b/file" has no extension, "/x/app.min.js" gives "js", and
// "/x/.hidden" gives "hidden".
std::string_view extension_of(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* assets = static_cast<const AssetSet*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_local_page(uri ? uri : "")) {
    finish_with_error(request, std::string("the app protocol serves only ") +
                                   std::string(kAppOrigin) + "/, not " + (uri ? uri : ""));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  // When unescaping yields null, the raw path is kept unchanged.
  if (GCharPtr decoded{g_uri_unescape_string(path.c_str(), nullptr)}) path = decoded.get();

  auto answer = serve_asset(*assets, path);
  if (!answer) {
    finish_with_error(request, answer.error().message);
    return;
  }

  // The body moves into the GBytes, which frees it once WebKit has read it.
  auto* body = new std::string(std::move(answer->body));
  const auto bytes = BytesPtr::adopt(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));

  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string app_page_url(std::string_view page) {
  std::string url(kAppOrigin);
  url += '/';
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  url += page;
  return url;
}

std::string asset_key_for_path(std::string_view path) {
  // A query or fragment is cut off first: "/app.js?v=3" and "/app.js#x" both give "/app.js", and
  // "?x" alone gives the document key.
  auto end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  if (path.empty() || path == "/") return std::string(kDocumentKey);
  // A relative path gets the leading slash that keys carry: "app.css" becomes "/app.css".
  if (path.front() != '/') return "/" + std::string(path);
  return std::string(path);
}

std::string_view content_type_for_key(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr std::array kTypes{
      Type{"html", "text/html"},
      Type{"js", "text/javascript; charset=utf-8"},
      Type{"mjs", "text/javascript; charset=utf-8"},
      Type{"css", "text/css"},
      Type{"json", "application/json"},
      Type{"svg", "image/svg+xml"},
      Type{"png", "image/png"},
      Type{"ico", "image/x-icon"},
      Type{"woff2", "font/woff2"},
  };
  const auto extension = extension_of(key);
  // Matching is exact and case-sensitive, so "PNG", or a key with no extension, falls through to
  // application/octet-stream.
  for (const auto& type : kTypes)
    if (type.extension == extension) return type.content_type;
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return make_error("cannot create a Brotli decoder");

  std::string output;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  // Output is drained one 16 KiB chunk at a time; each pass appends chunk.size() minus
  // available_out, which is what the decoder wrote.
  std::array<std::uint8_t, 16 * 1024> chunk{};
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A complete stream followed by leftover input is an error, not a success that ignores the
        // tail.
        if (available_in != 0) return make_error("Brotli stream is followed by stray bytes");
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was given at once, so needing more means the stream is truncated; an empty
        // span also ends here.
        return make_error("Brotli stream ends too early");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return make_error(std::string("Brotli stream is corrupt: ") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

Result<AssetResponse> serve_asset(const AssetSet& assets, std::string_view path) {
  std::string key = asset_key_for_path(path);
  auto entry = assets.get(key);
  if (!entry) {
    // A key that names no entry is answered with the document, so a path like "/settings" returns
    // index.html as text/html.
    key = std::string(kDocumentKey);
    entry = assets.get(key);
    if (!entry) return make_error("the page assets hold no " + key);
  }
  auto body = brotli_decompress(*entry);
  if (!body) return make_error("cannot serve " + key + ": " + body.error().message);
  return AssetResponse{key, std::string(content_type_for_key(key)), std::move(*body)};
}

void register_app_protocol(WebKitWebContext* context, AssetSet assets) {
  const std::string scheme(kAppScheme);
  // The handler keeps its own copy (the entries only refer to the constant
  // data), released with the context whenever WebKit lets it go.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), answer_request, new AssetSet(std::move(assets)),
      [](gpointer copy) { delete static_cast<AssetSet*>(copy); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, like an https origin: the pages are secure contexts. Same-origin
  // module scripts and local storage need nothing more.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace host
