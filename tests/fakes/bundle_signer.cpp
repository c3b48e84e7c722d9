#include "fakes/bundle_signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

#include "support/base64.h"

namespace kx::fakes {

BundleSigner::BundleSigner() {
  key_ = EVP_RSA_gen(2048);
  if (!key_) throw std::runtime_error("EVP_RSA_gen failed");
}

BundleSigner::~BundleSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string BundleSigner::public_key_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(key_));
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

std::string BundleSigner::base64url(const std::string& bytes) { return base64_encode(bytes, Base64::url_unpadded); }

std::string BundleSigner::sign_texts(const std::string& header, const std::string& payload) const {
  std::string signed_part = base64url(header) + "." + base64url(payload);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t length = 0;
  EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(signed_part.data()),
                 signed_part.size());
  std::vector<unsigned char> signature(length);
  EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(signed_part.data()),
                 signed_part.size());
  EVP_MD_CTX_free(context);
  return signed_part + "." + base64url(std::string(reinterpret_cast<const char*>(signature.data()), length));
}

std::string BundleSigner::sign(const nlohmann::json& header, const nlohmann::json& payload) const {
  return sign_texts(header.dump(), payload.dump());
}

}  // namespace kx::fakes
