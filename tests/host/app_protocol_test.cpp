/*
 * Tests that page assets are served by request path and that Brotli-compressed entries are decoded
 * or refused. test_pages::make_pages builds an asset set from path-to-text pairs, and
 * host::serve_asset answers a path with the key of the entry it chose, a Content-Type and the
 * decoded body. The root, an empty path, a query string and any path with no matching entry all
 * resolve to "/index.html", and fail only when that entry is absent. A decoding failure reaches
 * the caller as an error that names the entry.
 */
#include "host/bridge/app_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "host/test_pages.h"

namespace {

const std::string kDocument =
    "<!doctype html><title>page</title><script type=module src=/assets/app.js></script>";
const std::string kScript = "document.title = 'ran';";
const std::string kStyle = "body { margin: 0; }";

// One table row: the path requested and the answer expected for it.
struct Request {
  const char* path;
  const char* key;           // the entry that must answer
  const char* content_type;  // as sent in the Content-Type header
};

TEST(AppProtocol, AnswersEveryPathFromTheAssets) {
  auto pages = test_pages::make_pages(
      {{"/index.html", kDocument}, {"/assets/app.js", kScript}, {"/assets/style.css", kStyle}});
  // The "?v=2" row shows the query string is dropped before lookup, and both "" and "/" reach the
  // document.
  const Request requests[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "/assets/style.css", "text/css"},
      {"/assets/app.js?v=2", "/assets/app.js", "text/javascript; charset=utf-8"},
      // A path that names no entry answers the document, not an error.
      {"/assets/nope.js", "/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.path);
    auto answer = host::serve_asset(*pages.assets, request.path);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->key, request.key);
    EXPECT_EQ(answer->content_type, request.content_type);
    // The expected body is chosen from the key that answered, so a fallback path is checked
    // against the document text and not against the script or the style.
    const std::string& expected = answer->key == "/index.html"      ? kDocument
                                  : answer->key == "/assets/app.js" ? kScript
                                                                    : kStyle;
    EXPECT_EQ(answer->body, expected);
  }
}

TEST(AppProtocol, WithoutADocumentAnUnknownPathFails) {
  auto pages = test_pages::make_pages({{"/assets/app.js", kScript}});
  auto answer = host::serve_asset(*pages.assets, "/");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "the page assets hold no /index.html");
}

TEST(AppProtocol, DecompressesAStreamLargerThanOneOutputChunk) {
  // Varied text compresses into a stream whose output needs many rounds of
  // the decoder's output buffer.
  std::string text;
  for (int line = 0; line < 20000; ++line)
    text += "line " + std::to_string(line * 7919 % 10007) + ";\n";
  auto stream = test_pages::brotli(text);
  // If compression had not made the stream smaller, the test would not be exercising real
  // decoding.
  ASSERT_LT(stream.size(), text.size());
  auto decoded = host::brotli_decompress(stream);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(*decoded, text);
}

TEST(AppProtocol, RefusesBrokenStreams) {
  const auto stream = test_pages::brotli(kDocument + kDocument + kScript);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // Keeping only the first half of the stream cuts it off mid-stream.
  std::vector<std::uint8_t> truncated(stream.begin(), stream.begin() + stream.size() / 2);
  std::vector<std::uint8_t> trailing = stream;
  trailing.push_back(0x42);
  std::vector<std::uint8_t> garbage(32, 0xff);
  const Case cases[] = {
      {"truncated", truncated, "Brotli stream ends too early"},
      {"trailing bytes", trailing, "Brotli stream is followed by stray bytes"},
      {"not Brotli", garbage, "Brotli stream is corrupt: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = host::brotli_decompress(c.bytes);
    ASSERT_FALSE(decoded.ok());
    // rfind at position 0 only checks a prefix, which lets the "corrupt" case accept whatever
    // detail follows the colon.
    EXPECT_EQ(decoded.error().message.rfind(c.error, 0), 0u) << decoded.error().message;
  }

  // The set is built from raw bytes rather than through make_pages, so the broken stream is stored
  // as it is. serve_asset must then report the decoder's error behind "cannot serve <key>: ".
  host::AssetSet broken({{"/index.html", truncated}}, "");
  auto answer = host::serve_asset(broken, "/");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "cannot serve /index.html: Brotli stream ends too early");
}

}  // namespace
