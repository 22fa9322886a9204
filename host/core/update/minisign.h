#pragma once
// minisign public keys and signatures, and their verification with Ed25519.
//
// A public-key file is two lines: "untrusted comment: ..." and the Base64 of
// "Ed", the 8-byte key id and the 32-byte key. A signature file is four:
// "untrusted comment: ...", the Base64 of the algorithm ("ED": the signed
// message is the BLAKE2b-512 digest of the file; "Ed": the file itself), the
// key id and the 64-byte signature, then "trusted comment: <text>" and the
// Base64 of the global signature over the signature and the comment's text.
// The updater receives both files as Base64 of their whole text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace host::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { Prehashed, Legacy };  // "ED", "Ed"

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file (the comment line may be left out).
Result<PublicKey> parse_public_key(std::string_view file_text);
// The text of a signature file.
Result<Signature> parse_signature(std::string_view file_text);

// The same, from the Base64 of the file's text.
Result<PublicKey> decode_public_key(std::string_view base64_text);
Result<Signature> decode_signature(std::string_view base64_text);

// The key id as minisign prints it: 16 upper-case hex digits, most
// significant byte first (the file holds it little-endian).
std::string key_id_text(const KeyId& id);

// Succeeds only when the signature was made by `key` over `data` and its
// trusted comment is the one that was signed.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// verify() with the key and the signature as the updater holds them: the
// Base64 of each file's text. Answers the trusted comment, which the
// signature has then proved to be the signer's.
Result<std::string> verify_package(std::string_view public_key_base64,
                                   std::string_view signature_base64, std::string_view package);

}  // namespace host::minisign
