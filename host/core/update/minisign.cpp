/*
 * Reads minisign public-key and signature files, given as text or as Base64 of their text, into
 * fixed-size arrays. It then checks a signature with OpenSSL's EVP Ed25519. verify() first matches
 * the key ids. It then checks the signature over the data, or over its BLAKE2b-512 digest for "ED"
 * signatures. Last it checks the global signature over the signature bytes followed by the trusted
 * comment. verify_package() chains decoding and verify() and stops at the first error.
 */
#include "host/core/update/minisign.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "host/core/update/base64.h"

namespace host::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Far beyond any real file; keeps a hostile manifest from costing much.
constexpr std::size_t kMaxFileText = 8192;

// The file's lines without their line ends ("\n" or "\r\n"); a last line
// without an end counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Ed25519 takes no separate digest, so the init passes none and the check is one-shot over the
// whole message. The signature is read as 64 bytes, and any OpenSSL failure answers false.
bool ed25519_verify(const PublicKey& key, const std::uint8_t* signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1 ||
      length != 64)
    return make_error("signature check: cannot compute the BLAKE2b-512 digest");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

Result<std::string> decode_file_text(std::string_view base64_text, std::string_view what) {
  // The bound is the Base64 length of a largest file: 8192 * 4 / 3 + 4 = 10926, which covers the
  // 10924 characters that 8192 bytes encode to. The check runs before decoding, so a huge input is
  // refused without being decoded.
  if (base64_text.size() > kMaxFileText * 4 / 3 + 4)
    return make_error(std::string(what) + " is too long");
  auto text = base64_decode(base64_text);
  if (!text) return make_error(std::string(what) + " is not Base64");
  return std::move(*text);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view file_text) {
  if (file_text.size() > kMaxFileText) return make_error("public key: the file is too long");
  auto lines = lines_of(file_text);
  std::size_t at = 0;
  // Only one leading untrusted comment line is skipped, so the key line is either the first or the
  // second line.
  if (at < lines.size() && lines[at].starts_with(kUntrusted)) ++at;
  if (at >= lines.size()) return make_error("public key: no key line");
  auto record = base64_decode(lines[at]);
  if (!record) return make_error("public key: the key line is not Base64");
  // A key record is 42 bytes: "Ed", then 8 bytes of key id and 32 bytes of key.
  if (record->size() != 42 || record->substr(0, 2) != "Ed")
    return make_error("public key: not an Ed25519 minisign key");
  // Trailing empty lines, such as a final line end, are allowed.
  for (std::size_t i = at + 1; i < lines.size(); ++i)
    if (!lines[i].empty()) return make_error("public key: text after the key line");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*record).substr(2, 8));
  copy_bytes(key.key, std::string_view(*record).substr(10, 32));
  return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
  if (file_text.size() > kMaxFileText) return make_error("signature: the file is too long");
  auto lines = lines_of(file_text);
  for (std::size_t i = 4; i < lines.size(); ++i)
    if (!lines[i].empty()) return make_error("signature: text after the fourth line");
  if (lines.size() < 4) return make_error("signature: expected four lines");
  if (!lines[0].starts_with(kUntrusted))
    return make_error("signature: the first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrusted))
    return make_error("signature: the third line is not a trusted comment");

  auto record = base64_decode(lines[1]);
  if (!record) return make_error("signature: the signature line is not Base64");
  // A signature record is 74 bytes: 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (record->size() != 74) return make_error("signature: the signature line has the wrong length");
  Signature signature;
  const auto algorithm = record->substr(0, 2);
  if (algorithm == "ED")
    signature.algorithm = Algorithm::Prehashed;
  else if (algorithm == "Ed")
    signature.algorithm = Algorithm::Legacy;
  else
    return make_error("signature: unknown algorithm");
  copy_bytes(signature.key_id, std::string_view(*record).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*record).substr(10, 64));

  // The comment keeps exactly the text after the prefix, with the line's "\r" already stripped,
  // since the global signature covers these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64)
    return make_error("signature: the global signature line is not 64 bytes of Base64");
  copy_bytes(signature.global_signature, *global);
  return signature;
}

Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = decode_file_text(base64_text, "public key");
  if (!text) return text.error();
  return parse_public_key(*text);
}

Result<Signature> decode_signature(std::string_view base64_text) {
  auto text = decode_file_text(base64_text, "signature");
  if (!text) return text.error();
  return parse_signature(*text);
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  // The bytes are written in reverse order, so bytes 01 02 … 08 print as "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", *byte);
    out += hex;
  }
  return out;
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  // The key ids are compared first, so a signature made with another key is reported by both ids
  // rather than as a bad signature.
  if (signature.key_id != key.key_id)
    return make_error("signature check: signed with key " + key_id_text(signature.key_id) +
                      ", not with the trusted key " + key_id_text(key.key_id));
  // `digest` is declared outside the branch because `message` views it until the check below.
  std::string digest;
  std::string_view message = data;
  if (signature.algorithm == Algorithm::Prehashed) {
    auto hashed = blake2b512(data);
    if (!hashed) return hashed.error();
    digest = std::move(*hashed);
    message = digest;
  }
  if (!ed25519_verify(key, signature.signature.data(), message))
    return make_error("signature check: the package does not match its signature");

  // The global message is the 64 raw signature bytes followed by the trusted comment, so a comment
  // swapped onto a valid signature fails this check.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature.data(), global_message))
    return make_error("signature check: the trusted comment does not match its signature");
  return {};
}

Result<std::string> verify_package(std::string_view public_key_base64,
                                   std::string_view signature_base64, std::string_view package) {
  auto key = decode_public_key(public_key_base64);
  if (!key) return key.error();
  auto signature = decode_signature(signature_base64);
  if (!signature) return signature.error();
  if (auto verified = verify(*key, *signature, package); !verified) return verified.error();
  // The trusted comment is answered only after both signatures have checked out.
  return std::move(signature->trusted_comment);
}

}  // namespace host::minisign
