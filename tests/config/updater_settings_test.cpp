/*
 * Checks that the updater's embedded public key is the Base64 form of the committed key file, and
 * that the file's own structure agrees. The file holds a comment line naming a key id, then a
 * Base64 key record whose id bytes must match that comment.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "config/updater_settings.h"
#include "tests/support/file_bytes.h"

namespace config {
namespace {

using test_support::read_text;

// Strict decoder: the length must be a multiple of 4, and '=' may appear only as the last one or
// two characters. Every 4 characters give 24 bits, so 3 bytes; "xx==" gives 12 bits, so 1 byte,
// and the 4 leftover bits are dropped.
std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (i + 2 < text.size() || (i + 1 < text.size() && text[i + 1] != '=')) return std::nullopt;
      break;
    }
    const auto value = kAlphabet.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    // Only the low bits are ever read, so bits shifted off the top of the unsigned buffer do no
    // harm.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

TEST(ReleaseSigningKey, TheUpdaterKeyIsTheCommittedPublicKeyFile) {
  const auto file = std::filesystem::path(TOVALI_SOURCE_DIR) / "config/release-signing.pub";
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
  EXPECT_EQ(kUpdaterPubkey.size(), 152u);

  const auto decoded = base64_decode(kUpdaterPubkey);
  ASSERT_TRUE(decoded.has_value()) << "not Base64";
  EXPECT_EQ(*decoded, read_text(file));

  const auto newline = decoded->find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = decoded->substr(0, newline);
  std::string key_line = decoded->substr(newline + 1);
  // Dropping the trailing newline leaves 56 characters, the Base64 length of a 42-byte record (14
  // groups of 3 bytes).
  if (key_line.ends_with('\n')) key_line.pop_back();
  ASSERT_TRUE(comment.starts_with("untrusted comment: minisign public key ")) << comment;

  const auto record = base64_decode(key_line);
  ASSERT_TRUE(record.has_value()) << key_line;
  ASSERT_EQ(record->size(), 42u);
  EXPECT_EQ(record->substr(0, 2), "Ed");

  // The comment names the key id, which the record holds little-endian.
  std::string key_id;
  // Reading bytes 9 down to 2 prints the little-endian id most significant byte first, as 16
  // uppercase hex digits.
  for (int i = 9; i >= 2; --i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X",
                  static_cast<unsigned char>((*record)[static_cast<std::size_t>(i)]));
    key_id += hex;
  }
  EXPECT_TRUE(comment.ends_with(key_id)) << comment << " vs " << key_id;
}

}  // namespace
}  // namespace config
