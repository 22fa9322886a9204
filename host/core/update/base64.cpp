/*
 * Decodes and encodes standard padded Base64. A reverse table, built at compile time from the
 * alphabet, turns each character back into its 6-bit value. The decoder works in groups of four
 * characters, and both directions pack a group into a 24-bit integer that is then split into bytes
 * or characters.
 */
#include "host/core/update/base64.h"

#include <array>
#include <cstdint>

namespace host {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every entry starts at -1 and only the 64 alphabet characters get their index, so one lookup
// refuses every other byte.
constexpr std::array<std::int8_t, 256> reverse_alphabet() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kReverse = reverse_alphabet();

}  // namespace

// Empty text decodes to an empty string. Example: "TQ==" gives group 19<<18 | 16<<12 = 0x4D0000,
// with its low 16 bits zero, so it decodes to the one byte 0x4D. "TR==" leaves 0x1000 in those
// bits and is refused.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only at the end of the last group, and never more than two.
        if (!last || j < 2) return std::nullopt;
        ++padding;
        // A "=" shifts in six zero bits, so the group still lines up as 24 bits.
        group <<= 6;
        continue;
      }
      // A real character after a "=" in the same group is refused.
      if (padding) return std::nullopt;
      const auto value = kReverse[static_cast<unsigned char>(c)];
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Bits that padding leaves over must be zero, so every text has one form.
    if ((padding == 1 && (group & 0xff)) || (padding == 2 && (group & 0xffff))) return std::nullopt;
    out.push_back(static_cast<char>((group >> 16) & 0xff));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

// Missing bytes of a short last group count as zero, and each missing byte becomes a "=": "M"
// encodes as "TQ==".
std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

}  // namespace host
