// support/ecdsa_deterministic.cpp
#include "support/ecdsa_deterministic.h"

#include <gcrypt.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace kx {
namespace {

// Signs with P-256 through libgcrypt. The overload for an OpenSSL key extracts its scalar as 32
// bytes and calls the overload for a raw scalar, which hashes the message, builds the key and data
// expressions, signs, and has take_part copy r and s into one 64-byte result. gcrypt_ready has to
// succeed before the other libgcrypt calls, because the secure memory they use is set up there.
constexpr std::size_t kHalf = 32;

// libgcrypt is set up once per process, with a pool of secure memory
// (wiped on release) and without its warnings about locking that memory.
bool gcrypt_ready() {
  // A local static is initialised once even when threads race for it, and a failure is remembered
  // as well.
  static const bool ready = [] {
    // If other code in the process has finished the set-up already, its settings stand.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      // Has to be the first real libgcrypt call: it initialises the library, and gives null when
      // the loaded library is older than the header.
      if (!gcry_check_version(GCRYPT_VERSION)) return false;
      gcry_control(GCRYCTL_SUSPEND_SECMEM_WARN);
      gcry_control(GCRYCTL_INIT_SECMEM, 65536, 0);
      gcry_control(GCRYCTL_RESUME_SECMEM_WARN);
      gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
  }();
  return ready;
}

struct SexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

struct SecureFree {
  void operator()(unsigned char* bytes) const { gcry_free(bytes); }
};

// r or s of the signature, left-padded to 32 bytes.
StepStatus take_part(gcry_sexp_t signature, const char* name, std::uint8_t* out) {
  Sexp token(gcry_sexp_find_token(signature, name, 0));
  if (!token) return step_fail("the signature has no " + std::string(name));
  std::size_t length = 0;
  // Element 0 is the name itself, element 1 the number. `data` points into `token`, which must
  // outlive the copy below.
  const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
  if (!data) return step_fail("the signature has no " + std::string(name));
  // A number may come with a leading 00 that keeps it positive: 33 bytes become 32.
  while (length > kHalf && *data == 0) {
    ++data;
    --length;
  }
  if (length > kHalf) return step_fail("the signature's " + std::string(name) + " is too long");
  // A 31-byte number gets one zero byte and is copied to out + 1.
  std::memset(out, 0, kHalf - length);
  std::memcpy(out + (kHalf - length), data, length);
  return {};
}

}  // namespace

StepResult<std::vector<std::uint8_t>> ecdsa_p256_sign_deterministic(std::span<const std::uint8_t, 32> secret,
                                                                    std::span<const std::uint8_t> message) {
  if (!gcrypt_ready()) return step_fail("libgcrypt cannot be initialised");
  const Sha256Digest digest = TRY(sha256(message));
  // Because the scalar lies in secure memory, gcry_sexp_build puts the key expression there too.
  std::unique_ptr<unsigned char, SecureFree> scalar(static_cast<unsigned char*>(gcry_malloc_secure(kHalf)));
  if (!scalar) return step_fail("gcry_malloc_secure failed");
  std::memcpy(scalar.get(), secret.data(), kHalf);
  gcry_sexp_t raw_key = nullptr;
  gcry_error_t error = gcry_sexp_build(&raw_key, nullptr, "(private-key(ecc(curve \"NIST P-256\")(d %b)))",
                                       static_cast<int>(kHalf), scalar.get());
  // Wrapped before the error check; after a failure the pointer is null and nothing is released.
  Sexp key(raw_key);
  if (error) return step_fail(std::string("gcry_sexp_build failed: ") + gcry_strerror(error));
  gcry_sexp_t raw_data = nullptr;
  // The hash name matters beyond labelling the digest: RFC 6979 derives the nonce with HMAC over
  // that hash.
  error = gcry_sexp_build(&raw_data, nullptr, "(data(flags rfc6979)(hash sha256 %b))", static_cast<int>(digest.size()),
                          digest.data());
  Sexp data(raw_data);
  if (error) return step_fail(std::string("gcry_sexp_build failed: ") + gcry_strerror(error));
  gcry_sexp_t raw_signature = nullptr;
  error = gcry_pk_sign(&raw_signature, data.get(), key.get());
  Sexp signature(raw_signature);
  if (error) return step_fail(std::string("gcry_pk_sign failed: ") + gcry_strerror(error));
  std::vector<std::uint8_t> out(2 * kHalf);
  TRY_STATUS(take_part(signature.get(), "r", out.data()));
  TRY_STATUS(take_part(signature.get(), "s", out.data() + kHalf));
  return out;
}

StepResult<std::vector<std::uint8_t>> ecdsa_p256_sign_deterministic(const PrivateKey& key,
                                                                    std::span<const std::uint8_t> message) {
  if (!key.raw() || EVP_PKEY_get_base_id(key.raw()) != EVP_PKEY_EC || EVP_PKEY_get_bits(key.raw()) != 256)
    return step_fail("not a P-256 key");
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.raw(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
    return step_fail("the key's secret cannot be read");
  std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> scalar(raw, &BN_clear_free);
  std::array<std::uint8_t, kHalf> secret{};
  // Pads on the left, so a scalar of 31 significant bytes keeps its value; the result is negative
  // when the number does not fit.
  if (BN_bn2binpad(scalar.get(), secret.data(), static_cast<int>(secret.size())) < 0)
    return step_fail("the key's secret is too long");
  // The result is held rather than passed through TRY, so the wipe below also runs when signing
  // fails.
  auto signature = ecdsa_p256_sign_deterministic(std::span<const std::uint8_t, 32>(secret), message);
  OPENSSL_cleanse(secret.data(), secret.size());
  return signature;
}

}  // namespace kx
