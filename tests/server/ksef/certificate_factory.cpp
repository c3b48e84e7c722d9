// Test material, made with OpenSSL.
#include "server/ksef/certificate_factory.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace kx::testing {
namespace {

// Builds the keys, certificates and PEM texts that the tests load, calling OpenSSL directly. A
// TestKey owns one EVP_PKEY; make_certificate turns it and a spec into DER, pem_certificate wraps
// that DER, and the key writers put the same key into PEM. The PEM writers fill a memory BIO and
// end in bio_text, which frees it. A step wrapped in check throws with the step's name when
// OpenSSL fails.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Takes over the BIO. The text is copied out first, because the pointer from BIO_get_mem_data
// leads into memory that BIO_free releases.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return out;
}

}  // namespace

TestKey TestKey::rsa(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  check(key != nullptr, "EVP_RSA_gen");
  return TestKey(key);
}

TestKey TestKey::ec(const char* curve) {
  EVP_PKEY* key = EVP_EC_gen(curve);
  check(key != nullptr, "EVP_EC_gen");
  return TestKey(key);
}

TestKey TestKey::ed25519() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  check(key != nullptr, "ED25519 keygen");
  return TestKey(key);
}

// EVP_PKEY_free accepts null, so a key that was moved from is destroyed without effect.
TestKey::~TestKey() { EVP_PKEY_free(key_); }

std::vector<std::uint8_t> make_certificate(const TestKey& key, const CertificateSpec& spec, const TestKey* signer) {
  X509* certificate = X509_new();
  check(certificate != nullptr, "X509_new");
  // X.509 counts versions from zero, so 2 means v3.
  X509_set_version(certificate, 2);
  // The BIGNUM yields an object typed as INTEGER but loses leading zeros: 00 01 would come out as
  // 01, so the bytes are set again below.
  BIGNUM* serial_number = BN_bin2bn(spec.serial.data(), static_cast<int>(spec.serial.size()), nullptr);
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(serial_number, nullptr);
  BN_free(serial_number);
  // Keep the content bytes exactly as given (a leading 00 included).
  ASN1_STRING_set(serial, spec.serial.data(), static_cast<int>(spec.serial.size()));
  X509_set_serialNumber(certificate, serial);
  ASN1_INTEGER_free(serial);
  ASN1_TIME_set(X509_getm_notBefore(certificate), static_cast<time_t>(spec.not_before));
  ASN1_TIME_set(X509_getm_notAfter(certificate), static_cast<time_t>(spec.not_after));
  X509_NAME* name = X509_NAME_new();
  for (const auto& entry : spec.subject) {
    const int type = entry.type ? entry.type : MBSTRING_UTF8;
    // Position -1 appends the entry. Set 0 opens a new RDN, while -1 joins the entry to the
    // previous one and makes that RDN multi-valued.
    check(X509_NAME_add_entry_by_txt(name, entry.name.c_str(), type,
                                     reinterpret_cast<const unsigned char*>(entry.value.data()),
                                     static_cast<int>(entry.value.size()), -1, entry.same_set ? -1 : 0) == 1,
          "X509_NAME_add_entry_by_txt");
  }
  X509_set_subject_name(certificate, name);
  // Issuer and subject get the same name even when another key signs. Both setters copy it, so it
  // can be freed next.
  X509_set_issuer_name(certificate, name);
  X509_NAME_free(name);
  X509_set_pubkey(certificate, key.raw());
  const TestKey& signing = signer ? *signer : key;
  const bool edwards = EVP_PKEY_get_base_id(signing.raw()) == EVP_PKEY_ED25519;
  // Ed25519 hashes within its own scheme and must get a null digest; other keys sign over SHA-256.
  // Success returns the signature's length, hence the test for > 0.
  check(X509_sign(certificate, signing.raw(), edwards ? nullptr : EVP_sha256()) > 0, "X509_sign");
  const int size = i2d_X509(certificate, nullptr);
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  // The first i2d_X509 call measures the size. The second moves the pointer it is given, so it
  // gets its own and not the vector's.
  unsigned char* at = der.data();
  i2d_X509(certificate, &at);
  X509_free(certificate);
  return der;
}

std::string pem_certificate(const std::vector<std::uint8_t>& der) {
  const unsigned char* at = der.data();
  X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  X509_free(certificate);
  return bio_text(bio);
}

std::string pkcs8_pem(const TestKey& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(PEM_write_bio_PKCS8PrivateKey(bio, key.raw(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "pkcs8");
  return bio_text(bio);
}

std::string pkcs1_pem(const TestKey& key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // The traditional form follows the key type: RSA gives PKCS #1 and EC gives SEC1, which is why
  // sec1_pem can call this.
  check(PEM_write_bio_PrivateKey_traditional(bio, key.raw(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "pkcs1");
  return bio_text(bio);
}

std::string sec1_pem(const TestKey& key) { return pkcs1_pem(key); }

std::string encrypted_pkcs8_pem(const TestKey& key, const std::string& password, KeyScheme scheme) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.raw());
  check(info != nullptr, "EVP_PKEY2PKCS8");
  X509_ALGOR* algorithm = nullptr;
  // A null salt or IV makes OpenSSL draw a random one, so two calls with the same key and password
  // give different PEM text.
  switch (scheme) {
    case KeyScheme::Pbkdf2Sha256Aes256:
      algorithm = PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 2048, nullptr, 0, nullptr, NID_hmacWithSHA256);
      break;
    case KeyScheme::Pbkdf2Sha512Aes128:
      algorithm = PKCS5_pbe2_set_iv(EVP_aes_128_cbc(), 2048, nullptr, 0, nullptr, NID_hmacWithSHA512);
      break;
    case KeyScheme::Pbkdf2Sha256Aes192:
      algorithm = PKCS5_pbe2_set_iv(EVP_aes_192_cbc(), 2048, nullptr, 0, nullptr, NID_hmacWithSHA256);
      break;
    case KeyScheme::Pbkdf2Sha256TripleDes:
      algorithm = PKCS5_pbe2_set_iv(EVP_des_ede3_cbc(), 2048, nullptr, 0, nullptr, NID_hmacWithSHA256);
      break;
    case KeyScheme::ScryptAes256:
      algorithm = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 1024, 8, 1);
      break;
    case KeyScheme::Pkcs12TripleDes:
      algorithm = PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, nullptr, 0);
      break;
  }
  check(algorithm != nullptr, "pbe set");
  // On success the X509_SIG takes over algorithm, so info is the one input freed here.
  X509_SIG* encrypted = PKCS8_set0_pbe(password.data(), static_cast<int>(password.size()), info, algorithm);
  PKCS8_PRIV_KEY_INFO_free(info);
  check(encrypted != nullptr, "PKCS8_set0_pbe");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8(bio, encrypted);
  X509_SIG_free(encrypted);
  return bio_text(bio);
}

}  // namespace kx::testing
