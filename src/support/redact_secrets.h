// support/redact_secrets.h
//
// Scrubs credentials out of free text before it leaves the process or the
// request that carried it: every log line (stderr and the developer log), the
// "[APP_ERROR]" line and every client error report pass through it. First
// every secret value the process holds (support/secret_values.h) is replaced
// wherever it stands; then the shapes in which secrets turn up in our
// messages are scrubbed, whatever their value:
//   (a) JSON members whose name names a secret, at any depth and also inside
//       escaped JSON ( "refresh_token":"x"  and  \"password\":\"x\" );
//   (b) key=value and "key: value" pairs with such a name (query strings,
//       log fields, header lines), the Authorization header keeping its scheme;
//   (c) "Bearer <credential>" anywhere.
// The value is replaced by "[redacted]"; everything else is copied unchanged,
// and text holding none of the trigger words is returned as it is.
#pragma once

#include <string>
#include <string_view>

#include "support/secret_values.h"

namespace kx {

inline constexpr std::string_view kRedactedMarker = "[redacted]";

// `end` says whether the text was cut from a longer one (secret_values.h).
std::string redact_secrets(std::string_view text, TextEnd end = TextEnd::Whole);

// True when a field name names a secret: ignoring case and the separators
// "_", "-" and ".", it contains "password", "passwd", "secret", "token",
// "authorization" or "apikey".
bool is_secret_field_name(std::string_view name);

}  // namespace kx
