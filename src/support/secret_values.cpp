// support/secret_values.cpp
//
// The scan looks at every position of the text once: the 8 bytes starting
// there, hashed to one bit of a 64 Ki-bit filter that holds the first 8 bytes
// of every remembered value. Only where the bit is set are the values with
// exactly those first 8 bytes looked up (a sorted table) and compared whole.
// Text without secrets thus costs one load, multiply and bit test per byte.
#include "support/secret_values.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "support/redact_secrets.h"

namespace kx {
namespace {

constexpr std::size_t kFilterBits = 1u << 16;

std::uint64_t first_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::size_t filter_bit(std::uint64_t word) { return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> 48); }

// An immutable view of the registry, shared by readers.
struct SecretSet {
  std::vector<std::string> values;
  // (first 8 bytes, index into values), sorted, for the lookup after a hit.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_first_word;
  std::array<std::uint64_t, kFilterBits / 64> filter{};

  bool may_start_at(std::uint64_t word) const {
    std::size_t bit = filter_bit(word);
    return (filter[bit / 64] >> (bit % 64)) & 1u;
  }
};

struct Registry {
  std::mutex mutex;
  // Writer's side: each value with the stamp of its last remembering.
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  std::uint64_t next_stamp = 0;
  std::shared_ptr<const SecretSet> current;
  // Lets readers skip the lock while nothing was ever remembered.
  std::atomic<bool> any{false};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::shared_ptr<const SecretSet> build_set(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  auto set = std::make_shared<SecretSet>();
  for (const auto& [value, stamp] : entries) {
    std::size_t index = set->values.size();
    set->values.push_back(value);
    std::uint64_t word = first_word(value.data());
    set->by_first_word.emplace_back(word, index);
    std::size_t bit = filter_bit(word);
    set->filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  std::sort(set->by_first_word.begin(), set->by_first_word.end());
  return set;
}

std::shared_ptr<const SecretSet> snapshot() {
  auto& state = registry();
  if (!state.any.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(state.mutex);
  return state.current;
}

// The length of text matched at `at` by the longest value starting there:
// the whole value, or (for a cut text) the rest of the text when it begins
// the value. Zero when none matches.
std::size_t match_at(const SecretSet& set, std::string_view text, std::size_t at, std::uint64_t word, TextEnd end) {
  auto range = std::equal_range(set.by_first_word.begin(), set.by_first_word.end(), std::pair{word, std::size_t{0}},
                                [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t best = 0;
  std::string_view rest = text.substr(at);
  for (auto it = range.first; it != range.second; ++it) {
    const std::string& value = set.values[it->second];
    if (rest.starts_with(value)) {
      best = std::max(best, value.size());
    } else if (end == TextEnd::Cut && rest.size() < value.size() && std::string_view(value).starts_with(rest)) {
      best = std::max(best, rest.size());
    }
  }
  return best;
}

}  // namespace

void remember_secret_value(std::string_view value) {
  if (value.size() < kSecretValueMinSize || value.size() > kSecretValueMaxSize) return;
  auto& state = registry();
  std::lock_guard lock(state.mutex);
  std::uint64_t stamp = state.next_stamp++;
  for (auto& entry : state.entries) {
    if (entry.first == value) {
      // Already known: only its age changes, the readers' view stays.
      entry.second = stamp;
      return;
    }
  }
  if (state.entries.size() >= kSecretValueCapacity) {
    auto oldest = std::min_element(state.entries.begin(), state.entries.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    state.entries.erase(oldest);
  }
  state.entries.emplace_back(std::string(value), stamp);
  state.current = build_set(state.entries);
  state.any.store(true, std::memory_order_release);
}

std::string redact_secret_values(std::string_view text, TextEnd end) {
  std::shared_ptr<const SecretSet> set = snapshot();
  if (!set || set->values.empty() || text.size() < kSecretValueMinSize) return std::string(text);
  std::string out;
  std::size_t copied = 0;  // text before this is in `out` (or replaced)
  const std::size_t last = text.size() - sizeof(std::uint64_t);
  for (std::size_t at = 0; at <= last;) {
    std::uint64_t word = first_word(text.data() + at);
    if (!set->may_start_at(word)) {
      ++at;
      continue;
    }
    std::size_t matched = match_at(*set, text, at, word, end);
    if (matched == 0) {
      ++at;
      continue;
    }
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, at - copied)).append(kRedactedMarker);
    at += matched;
    copied = at;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

std::size_t secret_values_held() {
  auto& state = registry();
  std::lock_guard lock(state.mutex);
  return state.entries.size();
}

void forget_secret_values_for_test() {
  auto& state = registry();
  std::lock_guard lock(state.mutex);
  state.entries.clear();
  state.current = build_set(state.entries);
}

}  // namespace kx
