// platform/random.h
//
// Random bytes. The system source reads the kernel's generator (getrandom);
// the seeded source repeats the same bytes for the same seed and is only for
// tests that need repeatability. Nothing here is for key derivation by hand:
// callers take bytes and hand them on.
#pragma once

#include <cstdint>
#include <span>

#include "support/app_error.h"

namespace kx {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills every byte of `out`, or fails (event "platform.random.fill").
  [[nodiscard]] virtual Status fill(std::span<std::uint8_t> out) = 0;
};

// The process-wide getrandom source; safe to use from any thread.
RandomSource& system_random();

// Deterministic bytes (SplitMix64 of the seed). Not thread-safe.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed) : state_(seed) {}
  [[nodiscard]] Status fill(std::span<std::uint8_t> out) override;

 private:
  std::uint64_t state_;
};

}  // namespace kx
