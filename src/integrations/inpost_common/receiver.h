// integrations/inpost_common/receiver.h
//
// What every InPost parcel body (a ShipX shipment, a merchant-platform
// shipment, a ShipX return label) takes from a local order and from text the
// seller typed: the order's receiver, a name cut into first and last name, a
// street line cut into street and building number, and a phone number of
// bare digits. Only the receiver read touches the database; the text helpers
// are pure and never talk to a remote service.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/orders/order_receiver.h"
#include "support/app_error.h"

namespace kx::inpost {

// Declared once by the register (domain/orders/order_receiver.h, which
// also gives the precedence of its sources).
using InpostOrderReceiver = orders::OrderReceiver;

// The receiver of the owner's order; the caller holds the Database lock and
// releases it right after, never across a network wait. Kind Shipment,
// "shipment.repository.load_order_data" for no such order or a failing read.
[[nodiscard]] Result<InpostOrderReceiver> inpost_load_order_receiver(sqlite3* connection, std::int64_t order_db_id,
                                                                     std::string_view owner);

// (first name, last name): trimmed, cut at the first U+0020 (tabs do not
// cut), the last name trimmed again; without a space the whole text is the
// last name. "Jan Maria Kowalska" -> ("Jan", "Maria Kowalska").
std::pair<std::string, std::string> inpost_split_receiver_name(std::string_view name);

// (street, building number) of a street line: the tokens (at Unicode white
// space) from the last back to the second that holds an ASCII digit start
// the building number ("ul. 3 Maja 5" -> "ul. 3 Maja", "5"); a house number
// written first moves behind ("12 Long Street" -> "Long Street", "12").
// Fails (kind Shipment, logged) with "inpost.address.missing_building_number"
// ("street has no building number: {line as passed}") when no token has a
// digit, and "inpost.address.invalid_street_split" ("street={}, building={}")
// when a part comes out empty ("Długa5").
[[nodiscard]] Result<std::pair<std::string, std::string>> inpost_split_street_building(std::string_view line);

// The digits of `phone`; with the country "PL" (any case) an 11-digit
// number starting 48 loses the 48. Never fails.
std::string inpost_normalize_phone(std::string_view phone, std::optional<std::string_view> country_code);

// None for a present empty text, else the value as given (not trimmed).
std::optional<std::string> non_empty_text(std::optional<std::string> text);

}  // namespace kx::inpost
