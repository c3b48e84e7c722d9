/*
 * Makes compact JWS texts with an RSA key that lives as long as the object. sign() dumps its JSON
 * and leaves the joining and signing to sign_texts(), and a failed crypto step surfaces as an
 * exception through or_throw().
 */
#include "fakes/bundle_signer.h"

#include <stdexcept>
#include <vector>

#include "support/base64.h"

namespace kx::fakes {
namespace {

template <class T>
T or_throw(StepResult<T> result) {
  if (!result) throw std::runtime_error(result.error().text);
  return std::move(*result);
}

}  // namespace

BundleSigner::BundleSigner() : key_(or_throw(generate_rsa_key(2048))) {}

std::string BundleSigner::public_key_pem() const { return or_throw(kx::public_key_pem(key_)); }

std::string BundleSigner::base64url(const std::string& bytes) { return base64_encode(bytes, Base64::url_unpadded); }

std::string BundleSigner::sign_texts(const std::string& header, const std::string& payload) const {
  // The signature covers this encoded text, dot included, so it is complete before signing.
  std::string signed_part = base64url(header) + "." + base64url(payload);
  std::vector<std::uint8_t> signature = or_throw(sign_sha256(key_, signed_part));
  return signed_part + "." + base64_encode(signature, Base64::url_unpadded);
}

std::string BundleSigner::sign(const nlohmann::json& header, const nlohmann::json& payload) const {
  return sign_texts(header.dump(), payload.dump());
}

}  // namespace kx::fakes
