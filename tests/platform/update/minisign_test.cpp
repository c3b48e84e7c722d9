// Minisign records as the update packages carry them: what verifies, and
// which event refuses each kind of wrong signature.
#include "platform/update/minisign.h"

#include <gtest/gtest.h>

#include "platform/update/test_signer.h"

namespace kx {
namespace {

using testing_update::base64;
using testing_update::TestSigner;

// The span points into the caller's text and copies nothing, so the text must outlive its use.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs the steps in order, key, signature, then verification, and returns the event of the first
// that fails, or "ok". A bad key is therefore reported even when the signature is bad as well.
std::string verify_event(const std::string& key_text, const std::string& signature_text, std::string_view file) {
  auto key = minisign_read_public_key(key_text);
  if (!key) return std::string(key.error().event);
  auto signature = minisign_read_signature(signature_text);
  if (!signature) return std::string(signature.error().event);
  auto verified = minisign_verify(*key, *signature, bytes_of(file));
  return verified ? "ok" : std::string(verified.error().event);
}

TEST(Minisign, VerifiesAndRefusesByKind) {
  // Each signer has its own key and key id, so a record from `other` differs from the expected one
  // in both.
  const TestSigner signer, other;
  const std::string file = "package bytes\x01\x02";
  std::array<std::uint8_t, 8> foreign_id{1, 2, 3, 4, 5, 6, 7, 8};
  TestSigner::Options legacy;
  legacy.prehashed = false;
  TestSigner::Options wrong_id;
  // The option holds a pointer, so foreign_id has to stay alive until the table below has been
  // built.
  wrong_id.key_id = &foreign_id;
  TestSigner::Options edited_comment;
  // The file signature stays valid here. Minisign covers the trusted comment with a second
  // signature, and that is the one this text breaks.
  edited_comment.replaced_comment = "timestamp:1765000000\tfile:other.tar.gz";

  // The expected events also fix the order of the checks: a record from another signer is reported
  // as a key mismatch, so the ids are compared before the signature.
  const struct {
    const char* name;
    std::string key;
    std::string signature;
    std::string file;
    std::string event;
  } cases[] = {
      {"prehashed, both as Base64 records", signer.public_key_base64(), signer.signature_base64(file), file, "ok"},
      {"record texts as they are", signer.public_key_record(), signer.sign(file), file, "ok"},
      {"legacy signature of the whole file", signer.public_key_base64(), signer.signature_base64(file, legacy), file,
       "ok"},
      {"a changed file", signer.public_key_base64(), signer.signature_base64(file), file + "x",
       "update.signature.invalid"},
      {"an empty file", signer.public_key_base64(), signer.signature_base64(file), "", "update.signature.invalid"},
      {"another key id", signer.public_key_base64(), signer.signature_base64(file, wrong_id), file,
       "update.signature.key_mismatch"},
      {"signed by another key", signer.public_key_base64(), other.signature_base64(file), file,
       "update.signature.key_mismatch"},
      {"an edited trusted comment", signer.public_key_base64(), signer.signature_base64(file, edited_comment), file,
       "update.signature.comment"},
      {"no record at all", signer.public_key_base64(), "not a signature", file, "update.signature.malformed"},
      {"a truncated record", signer.public_key_base64(), base64(signer.sign(file).substr(0, 90)), file,
       "update.signature.malformed"},
      {"a key that is no key", base64("untrusted comment: x\nAAAA\n"), signer.signature_base64(file), file,
       "update.key.invalid"},
      {"an empty key", "", signer.signature_base64(file), file, "update.key.invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_event(c.key, c.signature, c.file), c.event) << c.name;
}

// A signature made by another key but carrying this key's id must still fail
// on the signature itself.
TEST(Minisign, AForgedKeyIdStillFailsTheSignature) {
  const TestSigner signer, forger;
  const std::string file = "payload";
  auto key = minisign_read_public_key(signer.public_key_base64());
  ASSERT_TRUE(key.has_value());
  auto forged = minisign_read_signature(forger.signature_base64(file));
  ASSERT_TRUE(forged.has_value());
  // With the ids made equal, the mismatch check passes and verification has to reach the
  // signature. Without this line the event would be update.signature.key_mismatch, as in the table
  // above.
  forged->key_id = key->key_id;
  auto verified = minisign_verify(*key, *forged, bytes_of(file));
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().event, "update.signature.invalid");
}

TEST(Minisign, TheConfiguredKeyFormIs152Characters) {
  const TestSigner signer;
  // The whole two-line record is encoded once more: 152 characters are 38 groups of four, which
  // hold 112 to 114 bytes. Its key line is itself Base64, 56 characters for 2 algorithm, 8 id and
  // 32 key bytes.
  EXPECT_EQ(signer.public_key_base64().size(), 152u);
  auto key = minisign_read_public_key(signer.public_key_base64());
  ASSERT_TRUE(key.has_value());
  // The id read back from the record must print as the signer prints it, which also fixes the byte
  // order of the text form.
  EXPECT_EQ(minisign_key_id_text(key->key_id), signer.key_id_hex());
}

}  // namespace
}  // namespace kx
