// Deterministic ECDSA on P-256 with SHA-256: the RFC 6979 vectors, and a
// signature by an OpenSSL key that OpenSSL verifies.
#include "support/ecdsa_deterministic.h"

#include <gtest/gtest.h>

#include <string>

#include "support/crypto.h"

namespace kx {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(EcdsaDeterministic, MatchesTheRfcVectors) {
  const auto secret = from_hex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
  struct Case {
    const char* message;
    const char* r;
    const char* s;
  };
  const Case cases[] = {
      {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.message);
    auto signature =
        ecdsa_p256_sign_deterministic(std::span<const std::uint8_t, 32>(secret.data(), 32), bytes(entry.message));
    ASSERT_TRUE(signature) << signature.error().text;
    EXPECT_EQ(hex_lower(*signature), hex_lower(from_hex(std::string(entry.r) + entry.s)));
  }
}

TEST(EcdsaDeterministic, AnOpenSslKeySignsTheSameWayEachTime) {
  auto key = generate_ecdsa_p256_key();
  ASSERT_TRUE(key);
  auto first = ecdsa_p256_sign_deterministic(*key, bytes("<ds:SignedInfo/>"));
  auto second = ecdsa_p256_sign_deterministic(*key, bytes("<ds:SignedInfo/>"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  ASSERT_EQ(first->size(), 64u);
  auto verified = verify_sha256(*key, bytes("<ds:SignedInfo/>"), *first, SignatureForm::raw_rs);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(*verified);
  auto other = verify_sha256(*key, bytes("<ds:SignedInfo />"), *first, SignatureForm::raw_rs);
  EXPECT_FALSE(other && *other);

  auto rsa = generate_rsa_key(2048);
  ASSERT_TRUE(rsa);
  EXPECT_FALSE(ecdsa_p256_sign_deterministic(*rsa, bytes("x")));
}

}  // namespace
}  // namespace kx
