// Certificates and keys made for the loading tests with OpenSSL itself:
// RSA and EC keys of any size or curve, Ed25519, self-signed certificates
// with a chosen serial, validity and subject, and the key files in each
// PEM form (PKCS #8 plain or encrypted with a chosen scheme, PKCS #1, SEC1).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct evp_pkey_st;

namespace kx::testing {

class TestKey {
 public:
  static TestKey rsa(int bits);
  static TestKey ec(const char* curve);  // "P-256", "P-384"
  static TestKey ed25519();
  TestKey(TestKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  TestKey(const TestKey&) = delete;
  ~TestKey();
  evp_pkey_st* raw() const { return key_; }

 private:
  explicit TestKey(evp_pkey_st* key) : key_(key) {}
  evp_pkey_st* key_;
};

struct CertificateSpec {
  std::vector<std::uint8_t> serial = {0x01};  // content bytes of the INTEGER
  std::int64_t not_before = 0;                // seconds since the epoch
  std::int64_t not_after = 0;
  // Name entries in order: (short name, value, multi-valued with the previous).
  struct Entry {
    std::string name;
    std::string value;
    bool same_set = false;
    int type = 0;  // ASN.1 string type; 0: UTF8String
  };
  std::vector<Entry> subject = {{"CN", "Sprzedawca Testowy"}};
};

// A self-signed certificate of `key` (signed by `signer`, the same key when
// null), DER.
std::vector<std::uint8_t> make_certificate(const TestKey& key, const CertificateSpec& spec,
                                           const TestKey* signer = nullptr);
std::string pem_certificate(const std::vector<std::uint8_t>& der);

std::string pkcs8_pem(const TestKey& key);
std::string pkcs1_pem(const TestKey& key);  // RSA
std::string sec1_pem(const TestKey& key);   // EC "EC PRIVATE KEY"
// Pbkdf2Sha256TripleDes: what `openssl req -newkey` writes by default.
enum class KeyScheme {
  Pbkdf2Sha256Aes256,
  Pbkdf2Sha512Aes128,
  Pbkdf2Sha256Aes192,
  Pbkdf2Sha256TripleDes,
  ScryptAes256,
  Pkcs12TripleDes
};
std::string encrypted_pkcs8_pem(const TestKey& key, const std::string& password, KeyScheme scheme);

}  // namespace kx::testing
