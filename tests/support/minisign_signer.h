/*
 * Makes minisign-format public-key and signature files from one freshly generated Ed25519 key.
 * Each file is a binary record, made of an algorithm tag, the eight id bytes and then a key or
 * signature, encoded in base64 between comment lines. Every Ed25519 signature goes through the
 * private sign helper.
 */
#pragma once
// A throw-away Ed25519 key that writes minisign public-key and signature
// files, for tests of the updater's signature check.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/core/update/base64.h"

namespace test_support {

class MinisignSigner {
 public:
  explicit MinisignSigner(std::uint64_t key_id) {
    // Stores the id least significant byte first, so 0x0102 becomes bytes 02, 01 and then six
    // zeros.
    for (int i = 0; i < 8; ++i) key_id_[i] = static_cast<char>((key_id >> (8 * i)) & 0xff);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // A failed key generation throws, so a constructed signer always holds a key.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
      throw std::runtime_error("cannot make an Ed25519 key");
    key_.reset(key);
  }

  std::string public_key_file() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    const std::string record =
        "Ed" + std::string(key_id_, 8) + std::string(reinterpret_cast<char*>(raw), 32);
    return "untrusted comment: minisign public key\n" + host::base64_encode(record) + "\n";
  }

  // `prehashed`: sign the BLAKE2b-512 digest ("ED"); otherwise the data ("Ed").
  std::string signature_file(
      std::string_view data, bool prehashed = true,
      std::string_view trusted_comment = "timestamp:1 file:update.tar.gz") const {
    std::string message(data);
    if (prehashed) {
      unsigned char digest[64];
      unsigned int length = 0;
      // With prehashing, the key signs the 64-byte BLAKE2b-512 digest in place of the data itself.
      EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(digest), length);
    }
    const std::string signature = sign(message);
    const std::string record =
        std::string(prehashed ? "ED" : "Ed") + std::string(key_id_, 8) + signature;
    // The global signature covers the signature bytes followed by the trusted comment, which ties
    // that comment to this signature.
    const std::string global = sign(signature + std::string(trusted_comment));
    return "untrusted comment: signature from a test key\n" + host::base64_encode(record) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           host::base64_encode(global) + "\n";
  }

 private:
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // Ed25519 takes no separate digest, so the digest type is null and signing is one-shot.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      throw std::runtime_error("cannot sign");
    return std::string(reinterpret_cast<char*>(signature), length);
  }

  // Raw bytes with no terminator; readers always pass the length 8.
  char key_id_[8];
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace test_support
