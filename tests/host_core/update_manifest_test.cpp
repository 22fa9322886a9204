// The answer of one update check and the package check that follows it, from
// the server's status and body to a verified (or refused) package.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/core/update/base64.h"
#include "host/core/update/minisign.h"
#include "host/core/update/update_manifest.h"
#include "tests/support/minisign_signer.h"

namespace {

using test_support::MinisignSigner;

// 0.8.0 counts as newer than this, while 0.7.3, 0.7.4+7 and 0.7.4-rc.1 do not.
const host::SemVer kRunning = *host::SemVer::parse("0.7.4");
// The bytes are only signed and verified, never unpacked, so any text serves.
const std::string kPackage = "the new program's folder, packed";

// One platform entry is written, and the signature argument is a whole signature file,
// Base64-encoded as the manifest's signature field carries it.
std::string manifest(std::string_view version, std::string_view platform,
                     std::string_view signature_file) {
  nlohmann::json body = {{"version", version},
                         {"notes", "Fixes"},
                         {"pub_date", "2024-05-01T10:00:00Z"},
                         {"platforms",
                          {{std::string(platform),
                            {{"url", "https://updates.example.com/tovali.tar.gz"},
                             {"signature", host::base64_encode(signature_file)}}}}}};
  return body.dump();
}

TEST(UpdateCheck, ManifestAndSignatureCases) {
  const MinisignSigner ours(0x3C492339BBDEDC55);
  const MinisignSigner other(0x1122334455667788);
  // The trusted key is the signer's public key file in Base64, the same encoding the manifest uses
  // for signatures.
  const std::string trusted_key = host::base64_encode(ours.public_key_file());
  const std::string good_signature = ours.signature_file(kPackage);

  // The trusted comment is covered by the global signature.
  std::string edited_comment = good_signature;
  // Four characters of the trusted comment become "FILE"; the package bytes still match, so only
  // the signature over the comment can fail.
  edited_comment.replace(edited_comment.find("file:update"), 4, "FILE");
  // Same key id, another key: the package signature itself fails.
  const MinisignSigner impostor(0x3C492339BBDEDC55);

  std::string tampered = kPackage;
  // Index 5 of the package text is 'e'; flipping its lowest bit makes 'd', a one-bit change the
  // package signature must catch.
  tampered[5] ^= 0x01;

  struct Case {
    const char* what;
    long status;
    std::string body;
    std::string package;
    const char* outcome;  // "install", "none", or the start of the error text
  };
  // The status decides before the body: 204 with an empty body means no update, and a 404 fails
  // even with a valid manifest in its body. Passing false to the signer gives the legacy signature
  // form, which must verify as well.
  const Case cases[] = {
      {"good package", 200, manifest("0.8.0", "linux-x86_64", good_signature), kPackage, "install"},
      {"legacy Ed signature", 200,
       manifest("0.8.0", "linux-x86_64", ours.signature_file(kPackage, false)), kPackage,
       "install"},
      {"a fallback platform name", 200, manifest("1.0.0", "linux-x86_64-tar.gz", good_signature),
       kPackage, "install"},
      {"tampered byte", 200, manifest("0.8.0", "linux-x86_64", good_signature), tampered,
       "signature check: the package does not match its signature"},
      {"another key", 200, manifest("0.8.0", "linux-x86_64", other.signature_file(kPackage)),
       kPackage, "signature check: signed with key 1122334455667788, not with the trusted key"},
      {"another key with our key id", 200,
       manifest("0.8.0", "linux-x86_64", impostor.signature_file(kPackage)), kPackage,
       "signature check: the package does not match its signature"},
      {"edited trusted comment", 200, manifest("0.8.0", "linux-x86_64", edited_comment), kPackage,
       "signature check: the trusted comment does not match its signature"},
      {"no entry for our platform", 200, manifest("0.8.0", "darwin-universal", good_signature),
       kPackage, "update manifest: no package for linux-x86_64, linux-x86_64-tar.gz"},
      {"older version", 200, manifest("0.7.3", "linux-x86_64", good_signature), kPackage, "none"},
      {"equal version", 200, manifest("0.7.4", "linux-x86_64", good_signature), kPackage, "none"},
      {"equal but for build metadata", 200, manifest("0.7.4+7", "linux-x86_64", good_signature),
       kPackage, "none"},
      {"a pre-release of ours is older", 200,
       manifest("0.7.4-rc.1", "linux-x86_64", good_signature), kPackage, "none"},
      {"204 No Content", 204, "", kPackage, "none"},
      {"500", 500, "oops", kPackage, "update check: the server answered HTTP 500"},
      {"404 with a manifest body", 404, manifest("0.8.0", "linux-x86_64", good_signature), kPackage,
       "update check: the server answered HTTP 404"},
      {"not JSON", 200, "<html>hello</html>", kPackage, "update manifest: not JSON"},
      {"JSON but no manifest", 200, R"({"version":"0.8.0"})", kPackage,
       "update manifest: \"platforms\" must be an object"},
      {"a version that is not SemVer", 200, manifest("v0.8", "linux-x86_64", good_signature),
       kPackage, "update manifest: version v0.8 is not a semantic version"},
      {"signature not Base64", 200,
       R"({"version":"0.8.0","platforms":{"linux-x86_64":{"url":"https://a.example/p","signature":"!!"}}})",
       kPackage, "signature is not Base64"},
  };
  // The outcome is the reply's error, "none" when no newer release is offered, or the result of
  // verifying the package. update_targets with no name gives the default list, which the
  // missing-platform case shows as linux-x86_64 then linux-x86_64-tar.gz.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto offer = host::evaluate_manifest_reply(c.status, c.body, kRunning,
                                               host::update_targets(std::nullopt));
    std::string outcome;
    if (!offer) {
      outcome = offer.error().message;
    } else if (!offer->has_value()) {
      outcome = "none";
    } else {
      auto verified =
          host::minisign::verify_package(trusted_key, (*offer)->release.signature, c.package);
      outcome = verified ? "install" : verified.error().message;
    }
    // Only the start of each message is fixed, so the Base64 case matches wherever the error text
    // begins with it.
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
  }
}

TEST(UpdateCheck, TheOfferCarriesTheManifestAndItsEntry) {
  const MinisignSigner ours(1);
  auto offer = host::evaluate_manifest_reply(
      200, manifest("0.8.0", "linux-x86_64", ours.signature_file("x")), kRunning,
      host::update_targets(std::nullopt));
  ASSERT_TRUE(offer.ok()) << offer.error().message;
  ASSERT_TRUE(offer->has_value());
  // The result holds an optional offer, hence the two dereferences.
  const auto& found = **offer;
  EXPECT_EQ(found.target, "linux-x86_64");
  EXPECT_EQ(found.manifest.version_text, "0.8.0");
  EXPECT_EQ(found.manifest.notes, "Fixes");
  EXPECT_EQ(found.manifest.pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(found.release.url, "https://updates.example.com/tovali.tar.gz");
  EXPECT_EQ(found.manifest.raw["version"], "0.8.0");
}

// A named target replaces the default list, so the body's linux-x86_64 entry is not taken and the
// error names only darwin-universal.
TEST(UpdateCheck, ANamedTargetIsTheOnlyOneLookedFor) {
  const MinisignSigner ours(1);
  const auto body = manifest("0.8.0", "linux-x86_64", ours.signature_file("x"));
  auto mac = host::evaluate_manifest_reply(200, body, kRunning,
                                           host::update_targets(std::string("darwin-universal")));
  ASSERT_FALSE(mac.ok());
  EXPECT_EQ(mac.error().message, "update manifest: no package for darwin-universal");
}

// The version a signature vouches for is the one the package is taken as:
// the trusted comment, covered by the signature, must name the offered release.
TEST(UpdateCheck, OnlyThePackageSignedAsTheOfferedReleaseInstalls) {
  // Each case signs the same package with its own trusted comment; verify_package hands that
  // comment back once the signatures hold.
  const MinisignSigner ours(0x3C492339BBDEDC55);
  const std::string trusted_key = host::base64_encode(ours.public_key_file());
  struct Case {
    const char* what;
    const char* offered;
    const char* running;
    const char* comment;
    const char* outcome;  // "install" or the start of the error text
  };
  const Case cases[] = {
      {"the offered release", "0.8.0", "0.7.4", "tovali-mood-tracker 0.8.0", "install"},
      {"a pre-release named whole", "1.0.0-rc.2", "0.7.4", "tovali-mood-tracker 1.0.0-rc.2",
       "install"},
      {"an old release offered as new", "9.9.9", "0.7.4", "tovali-mood-tracker 0.6.0",
       "update package: its signature names the release \"tovali-mood-tracker 0.6.0\", not the "
       "offered \"tovali-mood-tracker 9.9.9\""},
      {"minisign's own comment", "0.8.0", "0.7.4", "timestamp:1 file:update.tar.gz",
       "update package: its signature names the release \"timestamp:1 file:update.tar.gz\""},
      {"another program's release", "0.8.0", "0.7.4", "other-program 0.8.0",
       "update package: its signature names the release \"other-program 0.8.0\""},
      {"other build metadata", "0.8.0+2", "0.7.4", "tovali-mood-tracker 0.8.0+1",
       "update package: its signature names the release"},
      {"a space too many", "0.8.0", "0.7.4", "tovali-mood-tracker  0.8.0",
       "update package: its signature names the release"},
      {"a word after the version", "0.8.0", "0.7.4", "tovali-mood-tracker 0.8.0 beta",
       "update package: its signature names the release"},
      {"no program name", "0.8.0", "0.7.4", "0.8.0",
       "update package: its signature names the release"},
      {"named right but not newer", "0.7.4", "0.7.4", "tovali-mood-tracker 0.7.4",
       "update package: 0.7.4 is not newer than the running 0.7.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto body =
        manifest(c.offered, "linux-x86_64", ours.signature_file(kPackage, true, c.comment));
    // Parsing alone accepts a manifest whose version is not newer; that comparison is left to
    // check_signed_release.
    auto offered = host::parse_update_manifest(body);
    ASSERT_TRUE(offered.ok()) << offered.error().message;
    std::string outcome;
    auto comment = host::minisign::verify_package(
        trusted_key, offered->platforms.at("linux-x86_64").signature, kPackage);
    ASSERT_TRUE(comment.ok()) << comment.error().message;
    EXPECT_EQ(*comment, c.comment);
    // The comment must be the program name, one space and the offered version text exactly, build
    // metadata included: "0.8.0+1" is refused for an offered "0.8.0+2". The offered version must
    // also be newer than the running one, as the 0.7.4 case shows.
    auto named = host::check_signed_release(*comment, "tovali-mood-tracker", *offered,
                                            *host::SemVer::parse(c.running));
    outcome = named ? "install" : named.error().message;
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
  }
}

TEST(Minisign, KeyAndSignatureFilesParseStrictly) {
  const MinisignSigner ours(0x3C492339BBDEDC55);
  auto key = host::minisign::parse_public_key(ours.public_key_file());
  ASSERT_TRUE(key.ok()) << key.error().message;
  // The key id is printed as sixteen upper-case hex digits.
  EXPECT_EQ(host::minisign::key_id_text(key->key_id), "3C492339BBDEDC55");

  const std::string signature = ours.signature_file("data");
  auto parsed = host::minisign::parse_signature(signature);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  // This is the signer's default trusted comment, used whenever no comment is passed.
  EXPECT_EQ(parsed->trusted_comment, "timestamp:1 file:update.tar.gz");
  EXPECT_TRUE(host::minisign::verify(*key, *parsed, "data").ok());

  struct Case {
    const char* what;
    std::string text;
  };
  const Case bad[] = {
      {"empty", ""},
      {"three lines", signature.substr(0, signature.rfind('\n', signature.size() - 2) + 1)},
      {"a fifth line", signature + "more\n"},
      {"no trusted comment",
       [&] {
         std::string s = signature;
         // Seven characters become "TRUSTED", so the marker no longer matches; the parse compares
         // case.
         s.replace(s.find("trusted comment: timestamp"), 7, "TRUSTED");
         return s;
       }()},
      {"a short signature line", "untrusted comment: x\nRUQ=\ntrusted comment: x\nAAAA\n"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(host::minisign::parse_signature(c.text).ok());
  }
  // A key file whose key line is too short is refused the same way.
  EXPECT_FALSE(host::minisign::parse_public_key("untrusted comment: x\nRWQ=\n").ok());
}

TEST(Base64, DecodesStrictlyAndRoundTrips) {
  // Inputs of zero to six bytes cover every remainder modulo three, so each padding form is
  // round-tripped.
  for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
    EXPECT_EQ(host::base64_decode(host::base64_encode(text)), std::string(text));
  EXPECT_EQ(host::base64_encode("foobar"), "Zm9vYmFy");
  // Refused in turn: a length not a multiple of four, padding mid-text, data after padding, unused
  // bits left set, three padding characters, and a trailing newline.
  for (std::string_view bad : {"Zm9", "Zm=v", "Zg==Zg==", "Zh==", "Z===", "Zm9v\n"})
    EXPECT_FALSE(host::base64_decode(bad).has_value()) << bad;
}

}  // namespace
