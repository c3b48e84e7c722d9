// The KSeF authorisation request signed 1,000 times, keys loaded once
// outside the timing, each beside its floor in the same process:
//   RSA-2048: xades_sign_auth_token_request      within 1.5 x  OpenSSL's RSA signing of the same SignedInfo bytes
//   P-256:    xades_sign_auth_token_request      within 2 x    libgcrypt's RFC 6979 signing of the same bytes
//             (OpenSSL's own randomised ECDSA of the same bytes is printed beside it for reference)
// Medians of 9 runs of 1,000 signatures after one warm-up run.
//
//   cmake --build build --target kx_ksef_sign_bench && build/bench/ksef/kx_ksef_sign_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "server/ksef/certificate_factory.h"
#include "server/ksef/local_certificate.h"
#include "server/ksef_xades/xades_sign.h"
#include "support/crypto.h"
#include "support/ecdsa_deterministic.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSignatures = 1000;
constexpr int kRuns = 9;
constexpr std::int64_t kNow = 1'772'359'200;

double run_ms(const std::function<void()>& once) {
  std::vector<double> runs;
  for (int r = 0; r <= kRuns; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < kSignatures; ++i) once();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r > 0) runs.push_back(ms);
  }
  return kx::bench::median(runs);
}

kx::ksef::LocalSigningCertificate make(const kx::testing::TestKey& key, const std::filesystem::path& dir) {
  kx::testing::CertificateSpec spec;
  spec.not_before = kNow - 86'400;
  spec.not_after = kNow + 86'400;
  std::ofstream(dir / "c.crt", std::ios::binary)
      << kx::testing::pem_certificate(kx::testing::make_certificate(key, spec));
  std::ofstream(dir / "k.pem", std::ios::binary) << kx::testing::pkcs8_pem(key);
  auto loaded = kx::ksef::load_local_certificate(
      kx::ksef::LocalCertificateSecret((dir / "c.crt").string(), (dir / "k.pem").string(), ""),
      kx::WallTime{} + std::chrono::seconds(kNow));
  if (!loaded) throw std::runtime_error(loaded.error().detail);
  return std::move(*loaded);
}

// The SignedInfo the signer signs (the part of the output it came from).
std::string signed_info_of(const std::string& signed_document) {
  const auto start = signed_document.find("<ds:SignedInfo");
  const auto end = signed_document.find("</ds:SignedInfo>") + 16;
  return signed_document.substr(start, end - start);
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("kx-ksef-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string request = kx::ksef::ksef_auth_request_canonical(
      kx::ksef::kAuthNamespace20, "20260301-CR-0123456789-ABCDEF0123-4F", "5260250274");
  const auto now = kx::WallTime{} + std::chrono::seconds(kNow);

  kx::testing::TestKey rsa_key = kx::testing::TestKey::rsa(2048);
  kx::testing::TestKey ec_key = kx::testing::TestKey::ec("P-256");
  const auto rsa = make(rsa_key, dir);
  const auto ec = make(ec_key, dir);

  const std::string rsa_info = signed_info_of(*kx::ksef::xades_sign_auth_token_request(request, rsa, now));
  const std::string ec_info = signed_info_of(*kx::ksef::xades_sign_auth_token_request(request, ec, now));
  const auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };

  const double rsa_sign = run_ms([&] { (void)kx::ksef::xades_sign_auth_token_request(request, rsa, now); });
  const double rsa_floor = run_ms([&] { (void)kx::sign_sha256(rsa.key.key, bytes(rsa_info)); });
  const double ec_sign = run_ms([&] { (void)kx::ksef::xades_sign_auth_token_request(request, ec, now); });
  const double ec_floor = run_ms([&] { (void)kx::ecdsa_p256_sign_deterministic(ec.key.key, bytes(ec_info)); });
  const double ec_openssl =
      run_ms([&] { (void)kx::sign_sha256(ec.key.key, bytes(ec_info), kx::SignatureForm::raw_rs); });

  std::printf("1,000 signatures, medians of %d runs (ms)\n", kRuns);
  std::printf("RSA-2048  request %8.1f  floor (OpenSSL RSA) %8.1f  ratio %.2f  (target 1.5)\n", rsa_sign, rsa_floor,
              rsa_sign / rsa_floor);
  std::printf("P-256     request %8.1f  floor (libgcrypt RFC 6979) %8.1f  ratio %.2f  (target 2)\n", ec_sign, ec_floor,
              ec_sign / ec_floor);
  std::printf("P-256     OpenSSL's randomised ECDSA of the same bytes %8.1f  (request / it: %.2f)\n", ec_openssl,
              ec_sign / ec_openssl);
  std::filesystem::remove_all(dir);
  return 0;
}
