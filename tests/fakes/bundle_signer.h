// fakes/bundle_signer.h
//
// An RSA-2048 key made when the stand-in starts, and compact JWS texts
// signed with it (RS256): the signed integration-token bundles of the
// account server stand-in. The client accepts such a key only in a build
// with test keys.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/crypto.h"

namespace kx::fakes {

class BundleSigner {
 public:
  BundleSigner();  // generates the key
  BundleSigner(const BundleSigner&) = delete;
  BundleSigner& operator=(const BundleSigner&) = delete;

  // PEM of the SubjectPublicKeyInfo block.
  std::string public_key_pem() const;
  // base64url(header) "." base64url(payload) "." base64url(RS256 signature).
  std::string sign(const nlohmann::json& header, const nlohmann::json& payload) const;
  // The same over given texts (for headers and payloads that are no JSON).
  std::string sign_texts(const std::string& header, const std::string& payload) const;

  static std::string base64url(const std::string& bytes);

 private:
  PrivateKey key_;
};

}  // namespace kx::fakes
