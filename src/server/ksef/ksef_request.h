// server/ksef/ksef_request.h
//
// What every KSeF command shares: the one request to the account server's
// KSeF relay (everything KSeF goes through the maker's account server, never
// to KSeF itself), with the one failure mapping of all KSeF commands, the
// check of every KSeF identifier that comes from the interface, and the
// error of every refused KSeF input or reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "server/account/account_request.h"
#include "support/app_error.h"

namespace kx::ksef {

// Invoice "invoice.ksef.invalid" with the message as detail (the interface
// sees only "err_invoice_operation").
AppError invoice_ksef_invalid_error(std::string message);

// `path` begins "/api/invoicing/ksef/". A fresh client per request (20 s);
// the session's bearer token, renewed once after a 401. Any failure, no
// session included, is Invoice "invoice.ksef.server" with the account
// client's text ("err_server_unavailable", the server's message, ...).
[[nodiscard]] Result<nlohmann::json> ksef_server_request(const AccountServer& server, std::string_view method,
                                                         std::string_view path,
                                                         const std::optional<nlohmann::json>& body = std::nullopt);

// The text unchanged when it is a UUID in one of its four written forms
// (32 digits; 8-4-4-4-12; that in braces; "urn:uuid:" and that), hex digits
// in either case; else "invalid KSeF identifier".
[[nodiscard]] Result<std::string> ksef_identifier_check(std::string_view text);

}  // namespace kx::ksef
