// support/secret_values.h
//
// The secret values this process holds, so that free text can be scrubbed of
// them wherever they stand: a token pasted into an interface error report, a
// stack naming it, a reply body echoing it. Shape rules (support/
// redact_secrets.h) catch secrets behind a key or "Bearer"; this registry
// catches the bare value.
//
// Who remembers: platform/secret_protect remembers every value it seals or
// opens, which covers every stored token (the account server's session, the
// marketplace accounts' and the integrations' tokens) from the moment the
// application holds it.
//
// Invariants:
//   (a) values shorter than kSecretValueMinSize bytes are ignored (they
//       would match ordinary words), and so are values longer than
//       kSecretValueMaxSize (no token is that long);
//   (b) at most kSecretValueCapacity values are kept; remembering a value
//       again makes it the newest, and the oldest goes when a new one comes;
//   (c) safe from any thread: readers work on an immutable snapshot, writers
//       replace it under a lock; nothing is ever logged from here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

inline constexpr std::size_t kSecretValueMinSize = 8;
inline constexpr std::size_t kSecretValueMaxSize = 16 * 1024;
inline constexpr std::size_t kSecretValueCapacity = 256;

void remember_secret_value(std::string_view value);

// How a text to scrub ends: whole, or cut from a longer one. In a cut text a
// tail that begins a remembered value (at least kSecretValueMinSize bytes of
// it) is replaced too, since the rest of the value was only cut away.
enum class TextEnd { Whole, Cut };

// Every occurrence of a remembered value replaced by "[redacted]"; the text
// unchanged (one pass over it) when it holds none. Where values overlap at a
// position, the longest is replaced.
[[nodiscard]] std::string redact_secret_values(std::string_view text, TextEnd end = TextEnd::Whole);

// The number of values held (tests).
[[nodiscard]] std::size_t secret_values_held();
// Tests only: forget every value.
void forget_secret_values_for_test();

}  // namespace kx
