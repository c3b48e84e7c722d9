// support/crypto.cpp
#include "support/crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

namespace kx {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

StepError call_failed(std::string_view call) { return StepError::failed(std::string(call) + " failed"); }

// These deleters free the OpenSSL objects on every return path, early failures included.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
using EcdsaSig = std::unique_ptr<ECDSA_SIG, EcdsaSigFree>;

// The BIO reads the caller's bytes in place without copying them, so text must outlive it.
StepResult<Bio> memory_bio(std::string_view text) {
  Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return step_fail(call_failed("BIO_new_mem_buf"));
  return bio;
}

// The bytes belong to the BIO and have no terminating NUL, so they are copied by length before the
// caller frees it.
StepResult<std::string> bio_text(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  if (length < 0 || !data) return step_fail(call_failed("BIO_get_mem_data"));
  return std::string(data, static_cast<std::size_t>(length));
}

// The size in bytes of r and of s in the raw form: the curve order's size.
StepResult<std::size_t> ecdsa_half_size(EVP_PKEY* key) {
  // Rounds up to whole bytes: 256 bits give 32, and 521 bits give 66.
  int bits = EVP_PKEY_get_bits(key);
  if (bits <= 0) return step_fail(call_failed("EVP_PKEY_get_bits"));
  return static_cast<std::size_t>((bits + 7) / 8);
}

// DER integers vary in length because leading zeros are dropped, while the raw form has a fixed
// width. Each half is therefore padded on the left with zeros, giving 64 bytes for P-256.
StepResult<std::vector<std::uint8_t>> der_to_raw(EVP_PKEY* key, const std::vector<std::uint8_t>& der) {
  std::size_t half = TRY(ecdsa_half_size(key));
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
  const unsigned char* at = der.data();
  EcdsaSig signature(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size())));
  if (!signature) return step_fail(call_failed("d2i_ECDSA_SIG"));
  std::vector<std::uint8_t> raw(2 * half);
  if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), static_cast<int>(half)) < 0 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + half, static_cast<int>(half)) < 0)
    return step_fail(call_failed("BN_bn2binpad"));
  return raw;
}

// The DER form of a raw r||s signature; an empty vector for a raw signature
// of the wrong size (which then does not verify).
StepResult<std::vector<std::uint8_t>> raw_to_der(EVP_PKEY* key, std::span<const std::uint8_t> raw) {
  std::size_t half = TRY(ecdsa_half_size(key));
  // A wrong size is an answer about the signature, not a failed call, so it is told by an empty
  // vector instead of an error.
  if (raw.size() != 2 * half) return std::vector<std::uint8_t>();
  BIGNUM* r = BN_bin2bn(raw.data(), static_cast<int>(half), nullptr);
  BIGNUM* s = BN_bin2bn(raw.data() + half, static_cast<int>(half), nullptr);
  EcdsaSig signature(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes over r and s only when it succeeds; after that the signature frees them.
  // On failure they are still ours and are freed by hand, where BN_free accepts null.
  if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return step_fail(call_failed("ECDSA_SIG_set0"));
  }
  // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself, which must go back through
  // OPENSSL_free once copied.
  unsigned char* der = nullptr;
  int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) return step_fail(call_failed("i2d_ECDSA_SIG"));
  std::vector<std::uint8_t> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// Takes ownership of a freshly generated key; null means that the named call failed.
StepResult<PrivateKey> generate(EVP_PKEY* key, std::string_view call) {
  if (!key) return step_fail(call_failed(call));
  return PrivateKey(key);
}

}  // namespace

// Drops one reference; OpenSSL destroys the key with the last one.
void CryptoKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

// Key types with an id of their own, such as Ed25519, come out as other, and the raw r||s
// conversion is then skipped.
KeyAlgorithm CryptoKey::algorithm() const {
  switch (EVP_PKEY_get_base_id(key_.get())) {
    case EVP_PKEY_RSA: return KeyAlgorithm::rsa;
    case EVP_PKEY_EC: return KeyAlgorithm::ecdsa;
    default: return KeyAlgorithm::other;
  }
}

StepResult<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest;
  unsigned int length = 0;
  // The length check makes sure that the digest was filled to its full size.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    return step_fail(call_failed("EVP_Digest"));
  return digest;
}

StepResult<Sha256Digest> sha256(std::string_view bytes) { return sha256(bytes_of(bytes)); }

StepResult<Sha256Digest> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  Sha256Digest digest;
  unsigned int length = 0;
  // HMAC() wants a non-null key pointer even for an empty key.
  static const std::uint8_t kNoKey = 0;
  if (!HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), message.data(),
            message.size(), digest.data(), &length) ||
      length != digest.size())
    return step_fail(call_failed("HMAC"));
  return digest;
}

StepResult<Sha256Digest> hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_sha256(bytes_of(key), bytes_of(message));
}

StepResult<PrivateKey> private_key_from_pem(std::string_view pem) {
  Bio bio = TRY(memory_bio(pem));
  // OpenSSL's reader also accepts the traditional RSA and EC blocks, not only the PKCS #8 form
  // that private_key_pem writes. The key returned is owned by the caller and goes straight into
  // PrivateKey.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!key) return step_fail("not a PEM PKCS #8 private key");
  return PrivateKey(key);
}

StepResult<PublicKey> public_key_from_pem(std::string_view pem) {
  Bio bio = TRY(memory_bio(pem));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (!key) return step_fail("not a PEM SubjectPublicKeyInfo block");
  return PublicKey(key);
}

StepResult<std::string> private_key_pem(const PrivateKey& key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) return step_fail(call_failed("BIO_new"));
  // No cipher and no password are given, so the PEM text holds the private key unencrypted and
  // must be handled as a secret.
  if (PEM_write_bio_PKCS8PrivateKey(bio.get(), key.raw(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return step_fail(call_failed("PEM_write_bio_PKCS8PrivateKey"));
  return bio_text(bio.get());
}

// Accepts a private key too, but writes only its public half.
StepResult<std::string> public_key_pem(const CryptoKey& key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) return step_fail(call_failed("BIO_new"));
  if (PEM_write_bio_PUBKEY(bio.get(), key.raw()) != 1) return step_fail(call_failed("PEM_write_bio_PUBKEY"));
  return bio_text(bio.get());
}

// The way through PEM yields a separate key object without the private part, which sharing the
// same EVP_PKEY would not.
StepResult<PublicKey> public_key_of(const PrivateKey& key) { return public_key_from_pem(TRY(public_key_pem(key))); }

// A size that OpenSSL refuses comes back as null, which generate turns into a failed step.
StepResult<PrivateKey> generate_rsa_key(int bits) {
  return generate(EVP_RSA_gen(static_cast<unsigned int>(bits)), "EVP_RSA_gen");
}

StepResult<PrivateKey> generate_ecdsa_p256_key() { return generate(EVP_EC_gen("P-256"), "EVP_EC_gen"); }

// Hashes and signs in one go. No padding is chosen, so an RSA key signs with OpenSSL's default,
// PKCS #1 v1.5; verify_sha256 relies on the same default, and the two must change together.
StepResult<std::vector<std::uint8_t>> sign_sha256(const PrivateKey& key, std::span<const std::uint8_t> message,
                                                  SignatureForm form) {
  MdContext context(EVP_MD_CTX_new());
  if (!context) return step_fail(call_failed("EVP_MD_CTX_new"));
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.raw()) != 1)
    return step_fail(call_failed("EVP_DigestSignInit"));
  std::size_t length = 0;
  // With a null buffer this call only reports the largest possible size. An ECDSA signature is
  // often shorter, for P-256 say 70 or 71 bytes of at most 72, so the vector is shrunk after the
  // second call.
  if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1)
    return step_fail(call_failed("EVP_DigestSign"));
  std::vector<std::uint8_t> signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1)
    return step_fail(call_failed("EVP_DigestSign"));
  signature.resize(length);
  // OpenSSL produces ECDSA signatures in DER, hence the conversion; for an RSA key the form makes
  // no difference.
  if (form == SignatureForm::raw_rs && key.algorithm() == KeyAlgorithm::ecdsa) return der_to_raw(key.raw(), signature);
  return signature;
}

StepResult<std::vector<std::uint8_t>> sign_sha256(const PrivateKey& key, std::string_view message, SignatureForm form) {
  return sign_sha256(key, bytes_of(message), form);
}

// A signature that does not match gives false, while an error means that the check could not be
// carried out.
StepResult<bool> verify_sha256(const CryptoKey& key, std::span<const std::uint8_t> message,
                               std::span<const std::uint8_t> signature, SignatureForm form) {
  // Declared outside the block because signature is pointed at these bytes below and is still read
  // by EVP_DigestVerify.
  std::vector<std::uint8_t> der;
  if (form == SignatureForm::raw_rs && key.algorithm() == KeyAlgorithm::ecdsa) {
    der = TRY(raw_to_der(key.raw(), signature));
    // Empty means that the raw signature did not have twice the half size, for example 63 bytes
    // for a P-256 key.
    if (der.empty()) return false;
    signature = der;
  }
  MdContext context(EVP_MD_CTX_new());
  if (!context) return step_fail(call_failed("EVP_MD_CTX_new"));
  if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.raw()) != 1)
    return step_fail(call_failed("EVP_DigestVerifyInit"));
  // 1: valid; 0: not valid; below 0: a malformed signature, also not valid.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

StepResult<bool> verify_sha256(const CryptoKey& key, std::string_view message, std::span<const std::uint8_t> signature,
                               SignatureForm form) {
  return verify_sha256(key, bytes_of(message), signature, form);
}

// The high half of each byte comes first and zeros are kept, so 0x0A gives "0a" and a 32-byte
// digest gives 64 characters.
std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

}  // namespace kx
