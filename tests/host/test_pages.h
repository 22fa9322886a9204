#pragma once
// Page assets and application contexts made inside a test: the files are
// compressed here with the real Brotli encoder, the grants are real
// permission-set grants for the windows the test names.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/app_context.h"
#include "host/core/permissions/permission_catalogues.h"

namespace test_pages {

inline std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// An asset set over compressed copies of the files; the compressed bytes
// live as long as the returned holder.
struct Pages {
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> storage;
  std::unique_ptr<host::AssetSet> assets;
};

inline Pages make_pages(std::initializer_list<std::pair<std::string, std::string>> files) {
  Pages pages;
  std::vector<host::AssetEntry> entries;
  for (const auto& [key, text] : files) {
    pages.storage.push_back(std::make_unique<std::vector<std::uint8_t>>(brotli(text)));
    entries.push_back({key, *pages.storage.back()});
  }
  pages.assets = std::make_unique<host::AssetSet>(std::move(entries), "");
  return pages;
}

// Grants each operation to local pages of the windows named.
inline host::PermissionHolder grants(std::initializer_list<std::string> operations,
                                     std::initializer_list<std::string> windows) {
  host::PagePermissionSet set;
  for (const auto& operation : operations) {
    host::ServiceGrant grant;
    for (const auto& window : windows)
      grant.window_patterns.push_back(*host::GlobPattern::compile(window));
    set.grants[operation].push_back(grant);
  }
  return host::PermissionHolder(host::host_permission_catalogues(), std::move(set));
}

// A context for the test program "Probe" 0.7.4 (com.example.probe) that
// declares the given windows and serves `pages`. The pages' compressed bytes
// must outlive the context.
inline host::ApplicationContext make_context(
    Pages& pages, std::vector<host::WindowDeclaration> windows = {},
    host::PermissionHolder permissions = host::PermissionHolder()) {
  host::ApplicationContext context;
  context.configuration.product_name = "Probe";
  context.configuration.version = "0.7.4";
  context.configuration.identifier = "com.example.probe";
  context.configuration.app.windows = std::move(windows);
  context.package.name = "Probe";
  context.package.version = *host::SemVer::parse("0.7.4");
  context.permissions = std::move(permissions);
  context.assets = std::move(pages.assets);
  return context;
}

}  // namespace test_pages
