#include "support/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

std::string hex_of(const StepResult<Sha256Digest>& digest) {
  EXPECT_TRUE(digest) << (digest ? "" : digest.error().text);
  return digest ? hex_lower(*digest) : "";
}

// FIPS 180-2 appendix B.
TEST(Crypto, Sha256KnownAnswers) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_of(sha256(c.message)), c.digest) << c.message;
}

// RFC 4231, test cases 1, 2, 3, 6 and 7 (6 and 7: a key longer than a block).
TEST(Crypto, HmacSha256KnownAnswers) {
  struct Case {
    std::string key;
    std::string message;
    const char* mac;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_of(hmac_sha256(c.key, c.message)), c.mac) << c.message;
}

// Per algorithm and signature form: a signature made with the private key
// verifies under the public key read back from PEM, and no longer does when
// one byte of the message or of the signature changes, or under another key.
TEST(Crypto, SignVerifyRoundTripAndTampering) {
  struct Case {
    const char* name;
    StepResult<PrivateKey> (*generate)();
    SignatureForm form;
    std::size_t raw_size;  // 0: the size varies (DER)
  };
  const Case cases[] = {
      {"RSA", [] { return generate_rsa_key(2048); }, SignatureForm::der, 256},
      {"ECDSA DER", generate_ecdsa_p256_key, SignatureForm::der, 0},
      {"ECDSA r||s", generate_ecdsa_p256_key, SignatureForm::raw_rs, 64},
  };
  const std::string message = "NIP 1234567890, 2024-05-01, 123.45 PLN";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = c.generate();
    auto other = c.generate();
    ASSERT_TRUE(key && other);
    // Through PEM both ways: PKCS #8 for the private key, SPKI for the public.
    auto private_pem = private_key_pem(*key);
    ASSERT_TRUE(private_pem);
    EXPECT_TRUE(private_pem->starts_with("-----BEGIN PRIVATE KEY-----"));
    auto reread = private_key_from_pem(*private_pem);
    ASSERT_TRUE(reread);
    auto public_pem = public_key_pem(*key);
    ASSERT_TRUE(public_pem);
    auto public_key = public_key_from_pem(*public_pem);
    ASSERT_TRUE(public_key);
    EXPECT_EQ(public_key->algorithm(), key->algorithm());

    auto signature = sign_sha256(*reread, message, c.form);
    ASSERT_TRUE(signature);
    if (c.raw_size) EXPECT_EQ(signature->size(), c.raw_size);
    EXPECT_EQ(verify_sha256(*public_key, message, *signature, c.form), StepResult<bool>(true));

    std::string altered_message = message;
    altered_message[4] ^= 1;
    EXPECT_EQ(verify_sha256(*public_key, altered_message, *signature, c.form), StepResult<bool>(false));
    auto altered_signature = *signature;
    altered_signature[altered_signature.size() / 2] ^= 0x10;
    EXPECT_EQ(verify_sha256(*public_key, message, altered_signature, c.form), StepResult<bool>(false));
    auto stranger = public_key_of(*other);
    ASSERT_TRUE(stranger);
    EXPECT_EQ(verify_sha256(*stranger, message, *signature, c.form), StepResult<bool>(false));
  }
}

TEST(Crypto, RefusedKeysSayWhatTheyAreNot) {
  auto no_public = public_key_from_pem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
  ASSERT_FALSE(no_public);
  EXPECT_EQ(no_public.error().text, "not a PEM SubjectPublicKeyInfo block");
  auto no_private = private_key_from_pem("not a key");
  ASSERT_FALSE(no_private);
  EXPECT_EQ(no_private.error().text, "not a PEM PKCS #8 private key");
}

}  // namespace
}  // namespace kx
