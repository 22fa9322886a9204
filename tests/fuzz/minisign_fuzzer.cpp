// minisign public-key and signature files through their readers, and any
// message through the signature check against them. The input is
//
//   <public-key file text>\0<signature file text>\0<message bytes>
//
// with an empty key part standing for a fixed real key made by minisign; the
// seeds hold signatures that key made with minisign itself. A check that
// passes must fail once the message or the trusted comment changes, the
// Base64 forms the updater holds must read as the plain texts do, and
// Base64 must decode exactly what it encodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/core/update/base64.h"
#include "host/core/update/minisign.h"

namespace {

namespace minisign = host::minisign;

// minisign -G -W; its secret key was thrown away once the seeds were signed.
constexpr std::string_view kFixedKey =
    "untrusted comment: minisign public key D85C2970DA37C15A\n"
    "RWRawTfacClc2PrbOQFi25x5fg0VPCTkjFUz5ISY8y0NU8uS5W0WBWw3\n";

void require(bool holds) {
  if (!holds) std::abort();
}

std::string_view next_part(std::string_view& text) {
  const auto end = text.find('\0');
  const auto part = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return part;
}

void check_base64(std::string_view bytes) {
  const auto encoded = host::base64_encode(bytes);
  const auto round_trip = host::base64_decode(encoded);
  require(round_trip && *round_trip == bytes);
  // Decoding is strict: whatever it accepts has exactly one encoding.
  if (const auto decoded = host::base64_decode(bytes))
    require(host::base64_encode(*decoded) == bytes);
}

bool same(const minisign::PublicKey& a, const minisign::PublicKey& b) {
  return a.key_id == b.key_id && a.key == b.key;
}

bool same(const minisign::Signature& a, const minisign::Signature& b) {
  return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

// The Base64 reader agrees with the plain one (both refuse an overlong file).
template <class Parsed, class Decode>
void check_decoded(const Parsed& plain, std::string_view text, Decode decode) {
  const auto decoded = decode(host::base64_encode(text));
  require(decoded.ok() == plain.ok());
  if (plain.ok()) require(same(*decoded, *plain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_base64(input);
  auto key_text = next_part(input);
  const auto signature_text = next_part(input);
  const std::string_view message = input;
  if (key_text.empty()) key_text = kFixedKey;

  const auto key = minisign::parse_public_key(key_text);
  check_decoded(key, key_text, minisign::decode_public_key);
  if (key) require(minisign::key_id_text(key->key_id).size() == 16);
  const auto signature = minisign::parse_signature(signature_text);
  check_decoded(signature, signature_text, minisign::decode_signature);
  if (!key || !signature) return 0;

  const auto verified = minisign::verify(*key, *signature, message);
  const auto package = minisign::verify_package(host::base64_encode(key_text),
                                                host::base64_encode(signature_text), message);
  require(package.ok() == verified.ok());
  if (!verified) return 0;
  require(*package == signature->trusted_comment);

  // Nothing a signature covers may change unnoticed.
  std::string changed(message);
  changed.push_back('\0');
  require(!minisign::verify(*key, *signature, changed).ok());
  if (!message.empty()) {
    changed.pop_back();
    changed.back() = static_cast<char>(changed.back() ^ 1);
    require(!minisign::verify(*key, *signature, changed).ok());
  }
  auto recommented = *signature;
  recommented.trusted_comment += "x";
  require(!minisign::verify(*key, recommented, message).ok());
  return 0;
}
