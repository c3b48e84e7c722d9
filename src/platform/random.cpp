/*
 * Supplies random bytes from two sources behind one interface: the kernel's generator, looped
 * until the span is full, and a seeded generator whose output depends only on its state.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace kx {
namespace {

class SystemRandomSource final : public RandomSource {
 public:
  Status fill(std::span<std::uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      // Blocks only until the kernel's pool is first initialised.
      ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(AppError::desktop("platform.random.fill", std::string("getrandom: ") + std::strerror(errno)));
      }
      done += static_cast<size_t>(got);
    }
    return {};
  }
};

}  // namespace

RandomSource& system_random() {
  static SystemRandomSource source;
  return source;
}

Status SeededRandomSource::fill(std::span<std::uint8_t> out) {
  for (size_t at = 0; at < out.size();) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t mixed = state_;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    mixed ^= mixed >> 31;
    // Each step yields up to eight bytes, lowest first. A 10-byte fill takes two steps and drops
    // six bytes of the second, so two 5-byte fills give different bytes than one of 10.
    for (int byte = 0; byte < 8 && at < out.size(); ++byte, ++at)
      out[at] = static_cast<std::uint8_t>(mixed >> (8 * byte));
  }
  return {};
}

}  // namespace kx
